// Texts in no character set read and written in the code page the connection is given.
#include <gtest/gtest.h>

#include <string>

#include "Database.h"
#include "DatabaseFixture.h"

namespace {

// Each test gets its own database created with character set NONE, holding one row whose untyped
// columns carry Windows-1252 bytes. SetUp leaves the code page unset, so a test picks one with
// SetCodePage before it reads or writes text through those columns.
class CodePageTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A skip raised in the base SetUp returns from that method alone, so it has to be checked
        // here before a database is made.
        if (IsSkipped())
            return;
        address = DatabaseAddress(GetParam(), folder.path() / "legacy.fdb");
        conx.SetDatabase(address);
        conx.SetCredentials(TestUser(), TestPassword());
        conx.CreateDatabase(16384, false, "NONE");
        Exec("create table T_LEGACY (ID integer not null primary key, RAW_DESC varchar(40), FIXED char(12),\r\n"
             " BYTES varchar(20) character set octets, WIN_DESC varchar(40) character set win1252,\r\n"
             " UTF_DESC varchar(40) character set utf8, NOTE blob sub_type text)");
        // "Crème € – ok" as Windows-1252 bytes in every column without a character set.
        Exec("insert into T_LEGACY values (1, x'4372E86D6520802096206F6B', x'4372E86D65', x'5AE9726F',\r\n"
             " 'Crème', 'Crème', x'4372E86D6520E280')");
    }

    void Exec(const std::string& sql)
    {
        Query q(conx);
        q.SetSQL(sql);
        q.ExecSQL();
    }

    std::int64_t Count(const std::string& where)
    {
        Query q(conx);
        q.SetSQL("select count(*) from T_LEGACY where " + where);
        q.Open();
        return q.FieldInt(0);
    }

    // Members are destroyed in reverse order, so the connection goes before the folder its
    // database file lies in.
    TempFolder folder;
    std::string address;
    Connection conx;
};

TEST_P(CodePageTest, ColumnsWithoutCharacterSetAreReadInTheCodePage)
{
    conx.SetCodePage("WIN1252");
    Query q(conx);
    q.SetSQL("select * from T_LEGACY");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldText("FIXED"), "Crème") << "padding dropped, then read";
    EXPECT_EQ(q.FieldText("BYTES"), "Zéro");
    EXPECT_EQ(q.FieldText("WIN_DESC"), "Crème") << "a declared character set is the database's to convert";
    EXPECT_EQ(q.FieldText("UTF_DESC"), "Crème");
    // The last two stored bytes, E2 80, are an unfinished sequence in UTF-8 but the characters â
    // and € in Windows-1252.
    EXPECT_EQ(q.FieldText("NOTE"), "Crème â€") << "a text blob in no character set too";
    EXPECT_EQ(q.FieldBytes(3), "Z\xE9ro") << "bytes as stored when asked for";
    q.Close();
    q.SetSQL("select RAW_DESC from T_LEGACY");
    q.Open();
    EXPECT_EQ(q.FieldText(0), "Crème € – ok");
}

TEST_P(CodePageTest, ParametersForSuchColumnsAreWrittenInTheCodePage)
{
    conx.SetCodePage("WIN1252");
    Query q(conx);
    q.SetSQL("insert into T_LEGACY (ID, RAW_DESC, WIN_DESC, UTF_DESC) values (2, :R, :W, :U)");
    q.SetParamText(0, "Piña — “Virgin” €4");
    q.SetParamText(1, "Piña");
    // Greek has no place in WIN1252, so this value arrives whole only if a column with a declared
    // character set bypasses the code page.
    q.SetParamText(2, "Ελληνικός");
    q.ExecSQL();
    // The hex literal compares stored bytes: ñ is F1, — is 97, the quotes are 93 and 94, € is 80.
    EXPECT_EQ(Count("ID = 2 and RAW_DESC = x'5069F1612097209356697267696E94208034'"), 1);
    EXPECT_EQ(Count("ID = 2 and WIN_DESC = 'Piña' and UTF_DESC = 'Ελληνικός'"), 1);
    // Compared with a parameter, the column finds its own row.
    q.SetSQL("select ID from T_LEGACY where RAW_DESC = :R");
    q.SetParamText(0, "Crème € – ok");
    q.Open();
    EXPECT_EQ(q.FieldInt(0), 1);
    q.Close();

    // A character the code page cannot hold is refused, not stored as something else.
    q.SetSQL("update T_LEGACY set RAW_DESC = :R where ID = 1");
    q.SetParamText(0, "Ελληνικός");
    EXPECT_THROW(q.ExecSQL(), DatabaseError);
    EXPECT_EQ(Count("ID = 1 and RAW_DESC = x'4372E86D6520802096206F6B'"), 1);
}

TEST_P(CodePageTest, AnotherCodePageReadsTheSameBytesAsItsOwnLetters)
{
    // In WIN1250 A3 is Ł, F3 is ó, 64 is d and 9F is ź; WIN1252 would read the same bytes as £ódŸ.
    Exec("insert into T_LEGACY (ID, RAW_DESC) values (3, x'A3F3649F')");
    conx.SetCodePage("WIN1250");
    Query q(conx);
    q.SetSQL("select RAW_DESC from T_LEGACY where ID = 3");
    q.Open();
    EXPECT_EQ(q.FieldText(0), "Łódź");
}

TEST_P(CodePageTest, UnknownCodePageIsRefusedAndNoneReadsAsStored)
{
    EXPECT_THROW(conx.SetCodePage("KLINGON"), DatabaseError);
    conx.SetCodePage("");
    Query q(conx);
    q.SetSQL("select FIXED from T_LEGACY");
    q.Open();
    // Five bytes come back from the char(12) column: the seven padding blanks go even when nothing
    // is converted.
    EXPECT_EQ(q.FieldText(0), "Cr\xE8me");
}

INSTANTIATE_TEST_SUITE_P(Backends, CodePageTest, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

} // namespace

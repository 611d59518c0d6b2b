// The changeover through the real window, offscreen, on a sample back office: ticks by mouse,
// "Proceed", and the program's own dialogs answered as a person would; rows checked with SQL.
#include "AdvDialogs.h"
#include "DatabaseActions.h"
#include "DepartmentTreeModel.h"
#include "DepartmentTreeView.h"
#include "DialogDriver.h"
#include "PathHelpers.h"
#include "ProductGridView.h"
#include "ProgressWindow.h"
#include "ProductTableModel.h"
#include "SampleBackOffice.h"
#include "TfmMain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace {

// Both texts are compared whole with what the label shows, so a change to the program's wording or
// line breaks has to be repeated here.
const QString ConfirmText = QStringLiteral("All checked departments and all checked products\n"
                                           "will change sales/purchases VAT from 5% to 12.5%.\n\n"
                                           "Do you wish to proceed?");
const QString DoneText = QStringLiteral("Done.\n\nPlease check that the your vat rates are now correct\n"
                                        "then check your wholesaler VAT rates\n"
                                        "and then send full product file to the till");

// Gives each test its own folder with a fresh sample database, so that changes made by one test
// cannot reach the next. The helpers work the window by mouse, while the SQL checks go through
// connections of their own.
class ChangeoverWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The environment belongs to the whole test process, so the old value is remembered here
        // and put back in TearDown.
        if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
            oldRegistry = old;
        folder = temp.path().toStdString();
        SampleOptions options;
        options.folder = folder;
        CreateSampleBackOffice(options);
        WriteSampleSettings(folder, "");
        ASSERT_TRUE(PrepareProgramFolder(folder, BACKUP_LIBRARY_FILE));
        SetProgramFolder((folder / "program").string() + "/");
        // A dialog nobody expected would wait for an answer for ever: fail and close it instead.
        QObject::connect(&unexpectedDialogs, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (qobject_cast<ProgressWindow*>(modal))
                return; // work going on, not a question
            // The clock restarts when a different dialog comes up. With a tick each 250 ms, a
            // dialog is closed at the first tick that finds it open for more than 4000 ms.
            if (modal != openModal) {
                openModal = modal;
                openSince.start();
            } else if (modal && openSince.elapsed() > 4000) {
                const auto* form = qobject_cast<TMessageForm*>(modal);
                ADD_FAILURE() << "unexpected dialog: " << (form ? form->MsgLabel->text().toStdString() : "");
                dialogdriver::closeLeftOpen(*modal);
            }
        });
        unexpectedDialogs.start(250);
    }

    void TearDown() override
    {
        // Stopped first, so that it cannot fire while the window is being taken down.
        unexpectedDialogs.stop();
        // The window owns the DatabaseActions, so it is destroyed while the program folder is
        // still set and the temporary folder still exists.
        window.reset();
        SetProgramFolder({});
        if (oldRegistry)
            setenv("MERIDEL_REGISTRY_DIR", oldRegistry->c_str(), 1);
        else
            unsetenv("MERIDEL_REGISTRY_DIR");
    }

    // The sample holds a department the tree cannot show; the start says so first.
    void Show()
    {
        QString warning;
        // Armed before the window is created, so that the warning is answered at whatever point of
        // the start it appears.
        WhenModalShows<TMessageForm>([&](TMessageForm& form) {
            warning = form.MsgLabel->text();
            ClickButton(form, QStringLiteral("&Ok"));
        });
        window = std::make_unique<TfmMain>(std::make_unique<DatabaseActions>(folder.string()));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(warning.contains(QStringLiteral("Seasonal Specials"))) << warning.toStdString();
    }

    DepartmentTreeView* tv() const { return window->findChild<DepartmentTreeView*>(QStringLiteral("tv")); }
    ProductGridView* lb() const { return window->findChild<ProductGridView*>(QStringLiteral("lb")); }

    QModelIndex Department(int id) const
    {
        const QModelIndex index = window->treeModel().indexOfNode(window->tree().Find(id, 1));
        // Item rectangles are in viewport coordinates, so the department has to be scrolled into
        // view or a click on its rectangle would miss.
        tv()->scrollTo(index);
        return index;
    }
    void ClickStateIcon(int department)
    {
        // Fetched before the icon's rectangle is asked for, because the scrolling inside
        // Department moves it.
        const QModelIndex index = Department(department);
        QTest::mouseClick(tv()->viewport(), Qt::LeftButton, {}, tv()->stateIconRect(index).center());
    }
    void ClickCaption(int department)
    {
        const QRect item = tv()->visualRect(Department(department));
        // Clicks 4 pixels in from the right end of the item, away from the state icon, so the
        // department is selected without being ticked.
        QTest::mouseClick(tv()->viewport(), Qt::LeftButton, {}, QPoint(item.right() - 4, item.center().y()));
    }
    // This does not scroll, so the row must already be in view; the tests use row 0.
    void ClickTickCell(int row)
    {
        const QRect cell = lb()->visualRect(lb()->model()->index(row, ProductTableModel::CheckedColumn));
        QTest::mouseClick(lb()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Presses "Proceed" and answers the dialogs in turn with these buttons; returns what they said.
    std::vector<QString> Proceed(std::vector<QString> answers)
    {
        auto seen = std::make_shared<std::vector<QString>>();
        auto next = std::make_shared<std::function<void()>>();
        auto remaining = std::make_shared<std::vector<QString>>(std::move(answers));
        *next = [seen, next, remaining] {
            // Nothing is armed past the last answer, so a surplus dialog is left to the timer in
            // SetUp, which fails the test and closes it.
            if (remaining->empty())
                return;
            // Each watcher arms the next one only after its own button has been clicked. Armed
            // earlier, the next could act on the dialog that is still open.
            WhenModalShows<TMessageForm>([seen, next, remaining](TMessageForm& form) {
                seen->push_back(form.MsgLabel->text());
                // Copied, because the erase on the next line would leave a reference dangling.
                const QString answer = remaining->front();
                remaining->erase(remaining->begin());
                ClickButton(form, answer);
                (*next)();
            });
        };
        (*next)();
        // The dialogs run inside this click, so by the time it returns they have been answered and
        // the list is complete.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("LMDButton2")), Qt::LeftButton);
        *next = nullptr; // breaks the cycle
        return *seen;
    }

    std::string Database() const { return (folder / SampleDatabaseName()).string(); }
    // Uses a connection of its own, so it sees what has been committed and not work still pending
    // in the window. The query must yield a row, since the first field is read straight away.
    std::int64_t Value(const std::string& sql)
    {
        Connection conx;
        conx.SetDatabase(Database());
        conx.SetCredentials("sysdba", "plovudint");
        conx.Open();
        Query q(conx);
        q.SetSQL(sql);
        q.Open();
        return q.FieldInt(0);
    }
    // A set makes the comparison independent of the order in which the rows arrive.
    std::set<std::int64_t> Ids(const std::string& sql)
    {
        Connection conx;
        conx.SetDatabase(Database());
        conx.SetCredentials("sysdba", "plovudint");
        conx.Open();
        Query q(conx);
        q.SetSQL(sql);
        std::set<std::int64_t> ids;
        for (q.Open(); !q.Eof(); q.Next())
            ids.insert(q.FieldInt(0));
        return ids;
    }
    // Looked up by description, so that no test depends on the number the code was given.
    std::int64_t NewVID() { return Value("select VAT_ID from TBL_VAT_CODES where DESCRIPTION = '12.5% HOSPITALITY'"); }

    // Declared first and therefore destroyed last, after the members that may still use files in
    // the folder.
    QTemporaryDir temp;
    QTimer unexpectedDialogs;
    // Turns null when the dialog is destroyed, so a later dialog at the same address is not taken
    // for the old one.
    QPointer<QWidget> openModal;
    QElapsedTimer openSince;
    std::filesystem::path folder;
    // Empty means that the variable was not set, which TearDown restores by unsetting it and not
    // by writing an empty value.
    std::optional<std::string> oldRegistry;
    std::unique_ptr<TfmMain> window;
};

TEST_F(ChangeoverWindow, TickedDepartmentAndProductMoveAndTheWindowCloses)
{
    Show();
    // Read before anything is changed, because afterwards the moved products no longer have VAT_ID
    // 3.
    const std::set<std::int64_t> hotFood = Ids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = 3");
    ClickStateIcon(5);
    ASSERT_EQ(window->tree().Node(window->tree().Find(5, 1)).StateIndex, StateTicked);
    ASSERT_GT(window->cds().RecordCount(), 1) << "the grid shows Hot Food's products";
    const std::int64_t leftOut = window->cds().Row(0).SKU;
    ClickTickCell(0); // unticked again: it must stay on 5%

    // Selecting by caption shows department 14's products while the department stays unticked, so
    // the click below ticks a single product.
    ClickCaption(14);
    ASSERT_GT(window->cds().RecordCount(), 1);
    const std::int64_t greekTicked = window->cds().Row(0).SKU;
    const std::int64_t greekLeft = window->cds().Row(1).SKU;
    ClickTickCell(0);

    const std::vector<QString> seen = Proceed({QStringLiteral("&Yes"), QStringLiteral("&Ok")});
    EXPECT_EQ(seen, (std::vector<QString>{ConfirmText, DoneText}));
    EXPECT_FALSE(window->isVisible()) << "the program ends";

    const std::string vid = std::to_string(NewVID());
    // The expected set is Hot Food's products without the unticked one, plus the one ticked in
    // department 14. Comparing whole sets also catches a product that moved without being ticked.
    std::set<std::int64_t> moved = hotFood;
    moved.erase(leftOut);
    moved.insert(greekTicked);
    EXPECT_EQ(Ids("select SID from TBL_PRODUCTS where VAT_ID = " + vid), moved);
    EXPECT_EQ(Value("select VAT_ID from TBL_PRODUCTS where SID = " + std::to_string(leftOut)), 3);
    EXPECT_EQ(Value("select VAT_ID from TBL_PRODUCTS where SID = " + std::to_string(greekLeft)), 3);
    // Department 14 must not appear, although one of its products moved: only a ticked department
    // changes its own codes.
    EXPECT_EQ(Ids("select DEPT_ID from TBL_DEPARTMENTS where VAT_ID = " + vid + " and PURCH_VAT = " + vid),
              (std::set<std::int64_t>{5}));
    // Both sub-departments are expected to follow the tick on department 5, in the sales and the
    // purchase column alike.
    EXPECT_EQ(Ids("select SUB_DEPT from TBL_SUB_DEPARTMENTS where SALES_VID = " + vid + " and PURCH_VID = " + vid),
              (std::set<std::int64_t>{501, 502}));
    EXPECT_EQ(Value("select count(*) from TBL_L3DEPARTMENTS where SALES_VID = " + vid + " or PURCH_VID = " + vid), 0);
    // In Firebird's system table 0 means active, so the trigger has to be working once the run is
    // over.
    EXPECT_EQ(Value("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'"), 0);
}

TEST_F(ChangeoverWindow, RefusedUpdateIsReportedAndTheWindowStaysOpen)
{
    std::int64_t refused = 0;
    {
        // The inner block ends this connection before the window is started.
        Connection conx;
        conx.SetDatabase(Database());
        conx.SetCredentials("sysdba", "plovudint");
        conx.Open();
        Query q(conx);
        q.SetSQL("create exception E_TEST_REFUSED 'refused for the test'");
        q.ExecSQL();
        // Picks one product that the tick on department 5 is certain to include.
        q.SetSQL("select max(SID) from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = 3");
        q.Open();
        refused = q.FieldInt(0);
        q.Close();
        // The trigger refuses a single product and lets the other updates through, so the zero
        // counts at the end show that the whole run was undone, not just one row.
        q.SetSQL("create trigger TEST_BU_REFUSE for TBL_PRODUCTS before update as\r\n"
                 "begin if (new.SID = " + std::to_string(refused) + ") then exception E_TEST_REFUSED; end");
        q.ExecSQL();
    }
    Show();
    ClickStateIcon(5);

    const std::vector<QString> seen = Proceed({QStringLiteral("&Yes"), QStringLiteral("&Ok")});
    // Stops the test here if a dialog is missing, since both entries are read by index below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], ConfirmText);
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("No department or product was changed."))) << seen[1].toStdString();
    EXPECT_TRUE(seen[1].contains(QStringLiteral("refused for the test"))) << seen[1].toStdString();
    EXPECT_TRUE(window->isVisible()) << "the window stays open";

    const std::string vid = std::to_string(NewVID());
    EXPECT_EQ(Value("select count(*) from TBL_PRODUCTS where VAT_ID = " + vid), 0);
    // Joined with "or", so that even one changed column counts; the success test uses "and"
    // because it needs both.
    EXPECT_EQ(Value("select count(*) from TBL_DEPARTMENTS where VAT_ID = " + vid + " or PURCH_VAT = " + vid), 0);
    EXPECT_EQ(Value("select count(*) from TBL_SUB_DEPARTMENTS where SALES_VID = " + vid + " or PURCH_VID = " + vid), 0);
    EXPECT_EQ(Value("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'"), 0);
}

// Another connection holds a ticked product's row: the operator is told which product and that
// nothing changed, the window stays open with the ticks as they were, and Proceed works once the
// row is free.
TEST_F(ChangeoverWindow, HeldRowIsNamedTheTicksStayAndProceedWorksOnceItIsFree)
{
    Show();
    ClickStateIcon(5);
    ASSERT_EQ(window->tree().Node(window->tree().Find(5, 1)).StateIndex, StateTicked);
    const std::int64_t held = Value("select max(SID) from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = 3");
    // Read before the first attempt and compared after the second, so it includes the held
    // product.
    const std::set<std::int64_t> hotFood = Ids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = 3");

    Connection other;
    other.SetDatabase(Database());
    other.SetCredentials("sysdba", "plovudint");
    other.Open();
    Query hold(other);
    // The transaction is left open after the update, which keeps the row locked until the
    // rollback. The update sets the description to itself, so only the lock matters.
    other.StartTransaction();
    hold.SetSQL("update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = " + std::to_string(held));
    hold.ExecSQL();

    const std::vector<QString> seen = Proceed({QStringLiteral("&Yes"), QStringLiteral("&Ok")});
    ASSERT_EQ(seen.size(), 2u);
    // Compares up to the opening quote, so the product's number is checked but its name is not.
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("Product %1 \"").arg(held))) << seen[1].toStdString();
    EXPECT_TRUE(seen[1].contains(QStringLiteral("is being changed by another program right now"))) << seen[1].toStdString();
    EXPECT_TRUE(seen[1].contains(QStringLiteral("No department or product was changed"))) << seen[1].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tree().Node(window->tree().Find(5, 1)).StateIndex, StateTicked) << "the ticks stay";
    const std::string vid = std::to_string(NewVID());
    EXPECT_EQ(Value("select count(*) from TBL_PRODUCTS where VAT_ID = " + vid), 0);
    EXPECT_EQ(Value("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'"), 0);

    // Frees the row without changing it.
    other.Rollback();
    // Nothing is clicked in the tree between the two attempts, so this run works from the ticks
    // that survived the first one.
    EXPECT_EQ(Proceed({QStringLiteral("&Yes"), QStringLiteral("&Ok")}), (std::vector<QString>{ConfirmText, DoneText}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Ids("select SID from TBL_PRODUCTS where VAT_ID = " + vid), hotFood);
}

} // namespace

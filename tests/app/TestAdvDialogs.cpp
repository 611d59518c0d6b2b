// The message dialogs, shown for real (offscreen) and answered by the dialog driver.
#include "AdvDialogs.h"
#include "DialogDriver.h"
#include "QtDialogs.h"
#include "SimplePanel.h"
#include "UiFont.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Expected sizes are measured with this font rather than written as fixed numbers, so the layout
// tests hold whatever its line height turns out to be.
QFontMetrics DialogMetrics()
{
    return QFontMetrics(DesignFont(13));
}

// What a person would see of a dialog while it is open.
struct Seen {
    QString title;
    QSize client;
    QRect label;
    QRect image;
    bool imageShown = false;
    QString text;
    QRect strip;
    std::vector<QRect> buttons;
    QStringList captions;
    QString focused;
};

// Copies values out of the form, so that a test can still compare them after the modal call has
// returned. The rectangles are relative to each widget's parent, not to the form.
Seen Look(TMessageForm& form)
{
    Seen s;
    s.title = form.windowTitle();
    s.client = form.size();
    s.label = form.MsgLabel->geometry();
    s.image = form.image->geometry();
    s.imageShown = form.image->isVisible();
    s.text = form.MsgLabel->text();
    s.strip = form.pnButtons->geometry();
    for (QPushButton* b : form.buttons()) {
        s.buttons.push_back(b->geometry());
        s.captions << b->text();
    }
    // When the focus is on something other than a push button, focused stays empty.
    if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget()))
        s.focused = b->text();
    return s;
}

// Shows a dialog with `show`, looks at it, then answers it with the button `answer`.
template <typename Show>
std::pair<int, Seen> ShowAndAnswer(Show show, const QString& answer)
{
    Seen seen;
    // Armed before show(), which blocks until the dialog is answered. Capturing by reference is
    // sound because seen and answer outlive that blocking call.
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        seen = Look(form);
        ClickButton(form, answer);
    });
    const int result = show();
    return {result, seen};
}
} // namespace

// One row per kind of dialog: the call that shows it, what it must look like, the button to press,
// and the number the call must then return, which is 1 for Ok, 6 for Yes and 7 for No.
struct KindCase {
    const char* name;
    std::function<int(const QString&)> show;
    QStringList captions;
    QStyle::StandardPixmap icon;
    QString answer;
    int result;
};

class DialogKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DialogKinds, ShowTheirButtonsAndIconAndMapTheAnswer)
{
    const KindCase& c = GetParam();
    QImage icon;
    Qt::WindowFlags flags;
    Qt::WindowModality modality = Qt::NonModal;
    // Armed ahead of the watcher in ShowAndAnswer, this one only reads the form and leaves the
    // closing to the other.
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        icon = form.image->pixmap().toImage();
        flags = form.windowFlags();
        modality = form.windowModality();
    });
    const auto [result, seen] = ShowAndAnswer([&] { return c.show(QStringLiteral("Short")); }, c.answer);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen.captions, c.captions);
    EXPECT_EQ(seen.title, QStringLiteral("Meridel2020")) << "an empty caption becomes the application title";
    const QImage expected = QApplication::style()->standardIcon(c.icon).pixmap(32, 32).toImage();
    // Both images are brought to one pixel format first, since images of different formats never
    // compare equal.
    EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // The window type is a packed value rather than a set of independent flags, so it is masked
    // out and compared whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool) << "no taskbar button";
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

INSTANTIATE_TEST_SUITE_P(
    All, DialogKinds,
    ::testing::Values(
        KindCase{"InfoOk", [](const QString& m) { return ShowInfo(m); }, {"&Ok"}, QStyle::SP_MessageBoxInformation, "&Ok", 1},
        KindCase{"ErrorOk", [](const QString& m) { return ShowError(m); }, {"&Ok"}, QStyle::SP_MessageBoxCritical, "&Ok", 1},
        KindCase{"WarningOk", [](const QString& m) { return ShowWarning(m); }, {"&Ok"}, QStyle::SP_MessageBoxWarning, "&Ok", 1},
        KindCase{"AskYes", [](const QString& m) { return AskYesNo(m); }, {"&Yes", "&No"}, QStyle::SP_MessageBoxQuestion, "&Yes", 6},
        KindCase{"AskNo", [](const QString& m) { return AskYesNo(m); }, {"&Yes", "&No"}, QStyle::SP_MessageBoxQuestion, "&No", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is 100 plus the zero-based position of the caption: "&Two" is at index 1, which gives
// 101.
TEST(MessageForm, CoreReturnsHundredPlusTheCaptionIndex)
{
    const auto [result, seen] = ShowAndAnswer(
        [] { return ShowMessageForm(QStringLiteral("Pick"), {"&One", "&Two", "&Three"}, mtNone, "Own caption", 40); },
        QStringLiteral("&Two"));
    EXPECT_EQ(result, 101);
    EXPECT_EQ(seen.title, QStringLiteral("Own caption"));
    EXPECT_FALSE(seen.imageShown);
    EXPECT_EQ(seen.label.left(), 16) << "no icon: the label starts 16 from the left";
}

TEST(MessageForm, OneLineMessageIsCentredOnTheLine34BelowTheTop)
{
    const QFontMetrics fm = DialogMetrics();
    const auto [result, seen] = ShowAndAnswer([] { return ShowInfo(QStringLiteral("All done")); }, "&Ok");
    const int h = fm.height();
    EXPECT_EQ(seen.label.height(), h);
    EXPECT_EQ(seen.label.top(), 34 - h / 2);
    EXPECT_EQ(seen.image.top(), 34 - 32 / 2);
    EXPECT_EQ(seen.image.left(), 16);
    // The icon covers 16 to 48, so a label starting at 63 leaves a gap of 15 between them.
    EXPECT_EQ(seen.label.left(), 32 + 31);
    EXPECT_EQ(seen.image.size(), QSize(32, 32));
    // The fixed numbers hold only for a 17-pixel line: 17 / 2 rounds down to 8, so the label
    // starts at 34 - 8 = 26, while the 32-pixel icon starts at 34 - 16 = 18.
    if (h == 17) {
        EXPECT_EQ(seen.label.top(), 26);
        EXPECT_EQ(seen.image.top(), 18);
    }
    EXPECT_EQ(seen.client, QSize(220, 140)) << "a short one-button message has the minimum size";
}

TEST(MessageForm, TwoLineMessageStartsBoth18FromTheTop)
{
    const QFontMetrics fm = DialogMetrics();
    const auto [result, seen] = ShowAndAnswer([] { return ShowWarning(QStringLiteral("First line\r\nSecond line")); }, "&Ok");
    EXPECT_EQ(seen.label.height(), 2 * fm.height());
    EXPECT_EQ(seen.label.top(), 18);
    EXPECT_EQ(seen.image.top(), 18);
    // The minimum height is only just in play here: two 17-pixel lines need 34 + 107 = 141, while
    // two 16-pixel lines would need 139 and fall back to 140.
    EXPECT_EQ(seen.client.height(), std::max(140, 2 * fm.height() + 40 + 67));
}

TEST(MessageForm, AskYesNoLaysOutButtonsFromTheRightAndFocusesYes)
{
    const QFontMetrics fm = DialogMetrics();
    // All buttons share one width, the largest of 100 and each caption's width plus 8.
    const int w = std::max({100, fm.horizontalAdvance("&Yes") + 8, fm.horizontalAdvance("&No") + 8});
    int result = 0;
    Seen seen;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        seen = Look(form);
        // The picture to look at, when asked for.
        if (const QByteArray dir = qgetenv("MERIDEL_SHOT_DIR"); !dir.isEmpty())
            form.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/ask-yes-no.png"));
        // Sent after the look and the picture, because the key closes the form. It goes to
        // whatever has the focus, not to a button chosen by the test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    result = AskYesNo(QStringLiteral("Go on?"));
    EXPECT_EQ(result, 6) << "Enter answers with the focused first button";
    EXPECT_EQ(seen.focused, QStringLiteral("&Yes"));
    EXPECT_EQ(seen.client.width(), std::max(220, 2 * (w + 7) + 31));
    // With both buttons at the floor of 100 this is 2 * 107 + 31 = 245, above the 220 minimum. The
    // fixed number also fails if a caption outgrows the floor.
    EXPECT_EQ(seen.client.width(), 245);
    ASSERT_EQ(seen.buttons.size(), 2u);
    const QRect yes = seen.buttons[0];
    const QRect no = seen.buttons[1];
    EXPECT_EQ(seen.captions, QStringList({"&Yes", "&No"}));
    // QRect::right() is left + width - 1, so 1 is added to get the true edge, here and in the gap
    // below.
    EXPECT_EQ(seen.strip.width() - (no.right() + 1), 16) << "the last caption sits 16 px from the strip's edge";
    EXPECT_EQ(no.left() - (yes.right() + 1), 7);
    EXPECT_EQ(yes.size(), QSize(w, 40));
    EXPECT_EQ(yes.top(), 10);
    EXPECT_EQ(seen.strip.height(), 64);
}

TEST(MessageForm, ButtonWidthCountsTheAmpersandOfALongCaption)
{
    const QString caption = QStringLiteral("&Rather a long caption for a button");
    const int w = DialogMetrics().horizontalAdvance(caption) + 8;
    // Without this the floor of 100 could hide the caption's own width and the test would prove
    // nothing.
    ASSERT_GT(w, 100);
    const auto [result, seen] = ShowAndAnswer([&] { return ShowMessageForm("x", {caption, "&B"}, mtInformation, "", 40); }, "&B");
    EXPECT_EQ(result, 101);
    EXPECT_EQ(seen.buttons[0].width(), w);
    // The short "&B" takes the width of the longest caption, since the buttons are kept equal.
    EXPECT_EQ(seen.buttons[1].width(), w);
    EXPECT_EQ(seen.client.width(), 2 * (w + 7) + 31);
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class KeysThatMustNotClose : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeysThatMustNotClose, LeaveTheDialogOpen)
{
    const KeyCase& c = GetParam();
    bool openAfterKeys = false;
    bool closeRefused = false;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        // The key is sent to the focused button and then to the form itself, because either of
        // them could handle it.
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        QTest::keyClick(&form, c.key, c.modifiers);
        closeRefused = !form.close(); // what the window manager's close (Alt+F4) does
        // Lets anything the keys or the refused close have queued take effect before the
        // visibility is read.
        QApplication::processEvents();
        openAfterKeys = form.isVisible();
        // The dialog must still answer normally after the keys, so the 7 expected below comes from
        // this click.
        ClickButton(form, "&No");
    });
    EXPECT_EQ(AskYesNo(QStringLiteral("Stay open?")), 7);
    EXPECT_TRUE(openAfterKeys);
    EXPECT_TRUE(closeRefused);
}

INSTANTIATE_TEST_SUITE_P(All, KeysThatMustNotClose,
                         ::testing::Values(KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier},
                                           KeyCase{"AltF4", Qt::Key_F4, Qt::AltModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageForm, ShowInfoReturnsOkWhateverClosesIt)
{
    const auto [result, seen] = ShowAndAnswer(
        [] { return ShowInfo(QStringLiteral("Note")); }, QStringLiteral("&Ok"));
    EXPECT_EQ(result, 1);
}

// message is what the caller passes, and shown is what the label must hold afterwards, with each
// inner pair reduced to a single line feed.
struct TrailingCase {
    const char* name;
    const char* message;
    const char* shown;
};

class TrailingLineBreak : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(TrailingLineBreak, OnlyOnePairIsDropped)
{
    const TrailingCase& c = GetParam();
    const auto [result, seen] = ShowAndAnswer([&] { return ShowInfo(QString::fromLatin1(c.message)); }, "&Ok");
    EXPECT_EQ(seen.text, QString::fromLatin1(c.shown));
    // The label's height counts an empty last line too: "Done.\n" holds one line feed, so two
    // lines are expected.
    const int lines = static_cast<int>(QString::fromLatin1(c.shown).count(QLatin1Char('\n'))) + 1;
    EXPECT_EQ(seen.label.height(), lines * DialogMetrics().height());
}

// The last row pins down how the ending is recognised: a carriage return in second-to-last place
// is enough to drop two characters, even when the last one is not a line feed, so "Tail\rZ"
// becomes "Tail".
INSTANTIATE_TEST_SUITE_P(All, TrailingLineBreak,
                         ::testing::Values(TrailingCase{"OnePair", "Done.\r\n", "Done."},
                                           TrailingCase{"TwoPairsLoseOne", "Done.\r\n\r\n", "Done.\n"},
                                           TrailingCase{"NoPair", "Done.", "Done."},
                                           TrailingCase{"PairInsideKept", "A\r\nB", "A\nB"},
                                           TrailingCase{"CarriageReturnSecondToLast", "Tail\rZ", "Tail"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageForm, AmpersandIsShownAsTyped)
{
    const QString message = QStringLiteral("Fish & Chips && Peas");
    QImage shown;
    QColor background;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        shown = form.MsgLabel->grab().toImage();
        // Read from the live label, so that the reference picture below starts from the same
        // background.
        background = form.MsgLabel->palette().color(QPalette::Window);
        ClickButton(form, "&Ok");
    });
    ShowInfo(message);
    ASSERT_FALSE(shown.isNull());
    // The label has no side margin, which is what lets the reference text be drawn into the full
    // rectangle.
    EXPECT_EQ(shown.width(), DialogMetrics().horizontalAdvance(message));
    // Painted exactly as the text drawn literally, with no character taken as a mnemonic.
    QImage literal(shown.size(), shown.format());
    // A newly made QImage has undefined pixels, so it has to be filled before the text is drawn
    // over it.
    literal.fill(background);
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&literal);
        p.setFont(DesignFont(13));
        p.setPen(Qt::white);
        // drawText treats an ampersand as a mnemonic only when Qt::TextShowMnemonic is passed, so
        // without that flag this is the plain text.
        p.drawText(literal.rect(), Qt::AlignLeft | Qt::AlignTop, message);
    }
    EXPECT_EQ(shown, literal);
}

namespace {
// Words added until the line is at least `atLeast` pixels wide.
QString LineOfWidth(int atLeast)
{
    const QFontMetrics fm = DialogMetrics();
    QString line;
    // Stops at the first width that reaches atLeast, so the line can overshoot by almost a whole
    // word. The digit wraps after 9, which keeps each word five characters long.
    for (int i = 0; fm.horizontalAdvance(line) < atLeast; ++i)
        line += (line.isEmpty() ? "" : " ") + QStringLiteral("word%1").arg(i % 10);
    return line;
}
} // namespace

// Two different widths are at work on this screen: a line is wrapped only when it is wider than
// 960 + 100 = 1060, but it is then wrapped to 960 + 68 = 1028.
TEST(MessageForm, LinesWiderThanHalfTheScreenPlus100AreWrapped)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    ASSERT_EQ(screenWidth, 1920) << "the tests' screen";
    const int half = screenWidth / 2;
    const QFontMetrics fm = DialogMetrics();

    // At least 1061 pixels, one more than the widest line that is left alone.
    const QString wide = LineOfWidth(half + 101);
    const auto [r1, wrapped] = ShowAndAnswer([&] { return ShowInfo(wide); }, "&Ok");
    EXPECT_EQ(wrapped.label.width(), half + 68);
    EXPECT_EQ(wrapped.label.width(), 1028);
    EXPECT_GE(wrapped.label.height(), 2 * fm.height());
    EXPECT_EQ(wrapped.label.top(), 18);
    EXPECT_EQ(wrapped.client.width(), 32 + 1028 + 55);

    // Wider than the wrap width but not than the threshold: left alone.
    QString narrow = LineOfWidth(half + 69);
    // LineOfWidth may have overshot the threshold, so characters are cut until the line fits in
    // 1060. The assertion after the loop makes sure it is still wider than 1028, or the case would
    // not lie between the two limits.
    while (fm.horizontalAdvance(narrow) > half + 100)
        narrow.chop(1);
    ASSERT_GT(fm.horizontalAdvance(narrow), half + 68);
    const auto [r2, unwrapped] = ShowAndAnswer([&] { return ShowInfo(narrow); }, "&Ok");
    EXPECT_EQ(unwrapped.label.width(), fm.horizontalAdvance(narrow));
    EXPECT_EQ(unwrapped.label.height(), fm.height());
}

TEST(MessageForm, FrameIsAWhiteLineInsideAButtonFaceLineAroundDarkGrey)
{
    QImage shot;
    QRect strip;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        shot = form.grab().toImage();
        // The strip's geometry is relative to pnBack, so it is shifted by that panel's position to
        // match the coordinates of the grabbed picture.
        strip = form.pnButtons->geometry().translated(form.pnBack->pos());
        ClickButton(form, "&Ok");
    });
    ShowInfo(QStringLiteral("Colours"));
    ASSERT_FALSE(shot.isNull());
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Going inwards along the diagonal, pixel 0 is the outer line, pixel 1 the white line and
    // pixel 2 the inside.
    EXPECT_EQ(shot.pixelColor(0, 0), face);
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(66, 69, 66));
    // The last column is width - 1, so width - 2 mirrors pixel 1 at the opposite corner.
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(10, strip.top() - 1), QColor(Qt::white)) << "the line above the button strip";
    EXPECT_EQ(shot.pixelColor(10, strip.top() + 1), QColor(66, 69, 66));
}

// target is the object name of the widget to press, and moves is how many move requests that press
// must raise.
struct DragCase {
    const char* name;
    const char* target;
    Qt::MouseButton button;
    int moves;
};

class DialogDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(DialogDrag, OnlyTheLeftButtonMovesTheDialog)
{
    const DragCase& c = GetParam();
    int moves = 0;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        // Counts the form's request to be moved, not a change in its position.
        QObject::connect(&form, &TMessageForm::systemMoveRequested, [&] { ++moves; });
        auto* target = form.findChild<QWidget*>(QString::fromLatin1(c.target));
        // A failed assertion returns from this lambda only. The dialog would then stay open until
        // the driver's check one second later closes it.
        ASSERT_NE(target, nullptr);
        QTest::mousePress(target, c.button, {}, QPoint(3, 3));
        QTest::mouseRelease(target, c.button, {}, QPoint(3, 3));
        ClickButton(form, "&Ok");
    });
    ShowInfo(QStringLiteral("Drag me"));
    EXPECT_EQ(moves, c.moves);
}

INSTANTIATE_TEST_SUITE_P(All, DialogDrag,
                         ::testing::Values(DragCase{"MainLeft", "pnMain", Qt::LeftButton, 1},
                                           DragCase{"LabelLeft", "MsgLabel", Qt::LeftButton, 1},
                                           DragCase{"StripLeft", "pnButtons", Qt::LeftButton, 1},
                                           DragCase{"MainRight", "pnMain", Qt::RightButton, 0},
                                           DragCase{"StripMiddle", "pnButtons", Qt::MiddleButton, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageForm, PanelsAreNamedAndFramedByOnePixel)
{
    QRect back, main, strip;
    QSize client;
    bool cursorRestored = false;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        client = form.size();
        // Each rectangle is relative to the parent: pnBack to the form, and the other two to
        // pnBack, which is why both expect to start at 1.
        back = form.findChild<QWidget*>("pnBack")->geometry();
        main = form.findChild<QWidget*>("pnMain")->geometry();
        strip = form.findChild<QWidget*>("pnButtons")->geometry();
        // A null override cursor means that no hourglass is left on the application's cursor
        // stack.
        cursorRestored = QApplication::overrideCursor() == nullptr;
        ClickButton(form, "&Ok");
    });
    ShowError(QStringLiteral("Named"));
    EXPECT_EQ(back, QRect(1, 1, client.width() - 2, client.height() - 2));
    // For a 220 x 140 form, pnBack is 218 x 138 and the strip starts at 138 - 1 - 64 = 73. The
    // main panel is then 71 high and covers rows 1 to 71, which leaves row 72 for the white line
    // between them.
    EXPECT_EQ(strip, QRect(1, back.height() - 1 - 64, back.width() - 2, 64));
    EXPECT_EQ(main, QRect(1, 1, back.width() - 2, strip.top() - 1 - 1));
    EXPECT_TRUE(cursorRestored) << "the hourglass is gone before the dialog shows";
}

TEST(QtDialogsForwarding, AnswersComeBackAsModalResults)
{
    QtDialogs dialogs;
    QString title;
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        title = form.windowTitle();
        ClickButton(form, "&No");
    });
    EXPECT_EQ(dialogs.AskYesNo("Proceed?", ""), 7);
    EXPECT_EQ(title, QStringLiteral("Meridel2020"));

    // A watcher answers one dialog and is then spent, so the second call needs its own.
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        title = form.windowTitle();
        ClickButton(form, "&Ok");
    });
    EXPECT_EQ(dialogs.ShowWarning("Careful", "Own"), 1);
    EXPECT_EQ(title, QStringLiteral("Own"));
}

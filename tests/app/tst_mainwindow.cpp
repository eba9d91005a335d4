// The main window's shell: construction and layout, keyboard shortcuts and
// menus, the frameless border resize, status and progress, the busy state of
// background jobs, and the title.

#include "AppTestSupport.h"
#include "MainWindowTestAccess.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"

#include "canvas/StatsOverlay.h"
#include "canvas/Tool.h"
#include "chrome/SideToolBar.h"
#include "chrome/ToolBar.h"
#include "chrome/TopBar.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/ShortcutReference.h"
#include "dialogs/ShortcutsDialog.h"
#include "panels/AnnotationPanel.h"
#include "panels/FilmStrip.h"
#include "panels/ImageListPanel.h"
#include "panels/VideoScrubber.h"

#include <QComboBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSemaphore>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QTextEdit>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QUndoStack>

#include <atomic>
#include <memory>
#include <optional>

using namespace Quillmark;
using namespace AppTest;

namespace {

// The rows of the shortcut reference that the canvas's own key handling
// answers when it has the focus.
QStringList canvasReferenceRows()
{
    // Both callers compare these strings with the reference's row texts by plain string equality,
    // so each entry must be spelled exactly as its row is written: everyReferencedKeyIsBound lets
    // only these rows go without a window shortcut, and canvasRowsOfTheReferenceAct presses each
    // of them on the canvas.
    return {QStringLiteral("Ctrl+Z"), QStringLiteral("Ctrl+Y"), QStringLiteral("Del"), QStringLiteral("Esc"),
            QStringLiteral("Return")};
}

// Shows the window with an empty project of `type`; false when it does not come.
bool showTypedProject(MainWindow &window, const QString &type)
{
    // The access object reaches the window's project directly, so the type is set without going
    // through any command or prompt.
    MainWindowTestAccess access(window);
    access.project().projectType = type;
    // The title refresh runs after the type is set because, as titleFollowsTheProject shows, a
    // type alone is enough for the window to treat the project as open and to enable Save.
    access.updateTitle();
    window.show();
    // Waiting for the window to become active, not just exposed, matters here: the key clicks that
    // follow are sent to the window and must reach its shortcuts.
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// QtTest runs the private slots in the order they are declared and calls init before every test
// function and before every data row. Each *_data slot feeds its rows to the slot of the same name
// without the suffix.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so every case starts with an empty prompt record
    // and the shared override installed again.
    void init();
    void constructsHiddenWithEveryPart();
    void layoutSizes();
    void canvasControlsKeepTheirTextBesideALongName();
    void styleSheetOnTheWindowOnly();
    void themeSwitchReachesPaintingWidgets();
    void menuBarHiddenAndNotNative();
    void windowShortcutsReachTheirCommands_data();
    void windowShortcutsReachTheirCommands();
    void toolKeysSelectOnlyAllowedTools_data();
    void toolKeysSelectOnlyAllowedTools();
    void disallowedKeyDrawsNothingInAClassificationProject();
    void keyOfTheToolInUseKeepsThePlacedPoints();
    void toolKeysNeverOpenTheAssistanceTools();
    void everyReferencedKeyIsBound();
    void canvasRowsOfTheReferenceAct();
    void canvasKeepsItsOwnKeys();
    void undoButtonsOnlyWithSomethingToUndo();
    void editMenuEntriesActOnTheCanvas();
    void shortcutsDialogIsCreatedOnce();
    void borderResize_data();
    void borderResize();
    void borderResizeIgnoresRightButtonAndInnerPoints();
    void progressBounceAndCountedPosts();
    void progressPostsFromAWorker();
    void busyJobBlocksProjectCommands();
    void closeRefusedWhileAJobRuns();
    void aiRunCancelledFromTheStatusBar();
    void quitDuringARunOverAllImages();
    void refusalIsReadBeforeProgressGoesOn();
    void fileCommandsAreUsable();
    void titleFollowsTheProject_data();
    void titleFollowsTheProject();
    void statisticsTellAnEmptyProjectFromNone_data();
    void statisticsTellAnEmptyProjectFromNone();
    void statsToggleAndZoomLabel();
    void classChosenWithTheArrowsIsTheDrawingClass();
    void tabLeavesTheCommentsBox();
    void exportDialogDrivenByKeysAlone_data();
    void exportDialogDrivenByKeysAlone();
    void messageBoxesShowTheirTextAsWritten();
    void importWithoutATypeSaysSo();

private:
    // One scripted prompt object shared by the tests. They read what was asked from calls (title,
    // text, kind) and queue replies in answers, ints for buttons and strings for text or paths, so
    // no real dialog ever waits for a user.
    QmTest::ScriptedPrompts prompts;
};

void TestMainWindow::init()
{
    // Leftover calls or unused answers from an earlier row are cleared here; otherwise the next
    // case would count the wrong calls or take a stale answer.
    prompts.calls.clear();
    prompts.answers.clear();
    // The override is installed again each time because some tests replace it:
    // messageBoxesShowTheirTextAsWritten sets it to nullptr, and others install their own through
    // PromptsOverride.
    Prompts::setOverride(&prompts);
}

void TestMainWindow::constructsHiddenWithEveryPart()
{
    // Never shown: every check in this test reads the freshly constructed state, before any show
    // or layout pass.
    MainWindow window;
    QVERIFY(!window.isVisible());
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(statusText(window), QStringLiteral("Ready"));
    QVERIFY(!window.progressBarWidget()->isVisibleTo(&window));
    QVERIFY(!window.videoScrubberWidget()->isVisibleTo(&window));
    QVERIFY(!window.videoScrubberWidget()->isEnabled());
    QVERIFY(window.labelsToggle()->isChecked());
    QVERIFY(window.statsToggle()->isChecked());
    QCOMPARE(window.zoomLabelWidget()->text(), QStringLiteral("100%"));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("leftPane")));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("centerPane")));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("canvasTopBar")));
    // The statistics overlay is a child of the canvas rather than of the window, so it moves and
    // hides with the canvas.
    QCOMPARE(window.statsOverlayWidget()->parentWidget(), window.labelCanvas());
    // Play starts disabled because no video is loaded yet.
    QVERIFY(!window.toolBarWidget()->button(ToolBar::Play)->isEnabled());
    QVERIFY(!window.isModified());
    // -1 means that no image is selected yet.
    QCOMPARE(window.currentImage(), -1);
    QVERIFY(window.currentProject().projectType.isEmpty());

    // The canvas controls row, left to right.
    auto *controls = window.findChild<QWidget *>(QStringLiteral("canvasTopBar"));
    // Builds a readable picture of the row. Buttons appear by their caption, the zoom and scrubber
    // widgets by identity, and any other widget as "label or spacer". Layout items that hold no
    // widget (stretches and spacer items) are skipped.
    QStringList row;
    for (int i = 0; i < controls->layout()->count(); ++i) {
        // itemAt returns an item whose widget() is null for a spacer or stretch; the final `else
        // if (w)` in the chain leaves those out.
        QWidget *w = controls->layout()->itemAt(i)->widget();
        if (auto *button = qobject_cast<QPushButton *>(w))
            row << button->text();
        else if (w == window.zoomLabelWidget())
            row << QStringLiteral("zoom");
        else if (w == window.videoScrubberWidget())
            row << QStringLiteral("scrubber");
        else if (w)
            row << QStringLiteral("label or spacer");
    }
    // The three leading entries are the non-button widgets before Labels; the first is the image
    // name label that canvasControlsKeepTheirTextBesideALongName reads at index 0. The two
    // non-ASCII captions are the buttons on each side of the zoom label.
    QCOMPARE(row, (QStringList{"label or spacer", "label or spacer", "label or spacer", "Labels", "Stats", "Fit",
                               "100%", "\uFF0D", "zoom", "\uFF0B"}));
    // The scrubber has a row of its own below, hidden with it outside video mode.
    QWidget *scrubberRow = window.findChild<QWidget *>(QStringLiteral("scrubberBar"));
    // The scrubber has its own named row, which is why it never appears in the controls row
    // compared above.
    QVERIFY(scrubberRow);
    QCOMPARE(window.videoScrubberWidget()->parentWidget(), scrubberRow);
    // isVisibleTo is checked against the window because the window itself is hidden, so isVisible
    // would be false for every child either way.
    QVERIFY(!scrubberRow->isVisibleTo(&window));
}

void TestMainWindow::layoutSizes()
{
    MainWindow window;
    // The default size is larger than the minimum on both axes (1440 x 860 against 1040 x 640), so
    // the border resize tests have room to shrink the window.
    QCOMPARE(window.size(), QSize(1440, 860));
    QCOMPARE(window.minimumSize(), QSize(1040, 640));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The window is expected to hold exactly one QSplitter; findChild returns the first it finds,
    // and the three sizes checked below are the left, centre and right panes.
    auto *splitter = window.findChild<QSplitter *>();
    QVERIFY(splitter);
    const QList<int> sizes = splitter->sizes();
    // Left, centre and right panes.
    QCOMPARE(sizes.size(), 3);
    auto *leftPane = window.findChild<QWidget *>(QStringLiteral("leftPane"));
    // The left pane holds the tool strip and the whole image list.
    QVERIFY(sizes.at(0) >= window.sideToolBarWidget()->width() + window.imageList()->minimumSizeHint().width());
    // The splitter's first size is the left pane widget itself, so the width of the strip plus the
    // list must fit inside it.
    QCOMPARE(sizes.at(0), leftPane->width());
    // 270 pixels, or more when the class buttons need more for their text.
    QCOMPARE(sizes.at(2), std::max(270, window.annotations()->minimumSizeHint().width()));

    // 260 pixels wider. The outer panes keep their sizes and the whole gain goes to the centre
    // pane, which holds the canvas.
    window.resize(1700, 860);
    // QTRY waits because the splitter lays itself out again from posted events after the resize,
    // not at once.
    QTRY_COMPARE(splitter->sizes().at(0), sizes.at(0));
    QCOMPARE(splitter->sizes().at(2), sizes.at(2));
    // The centre pane must have grown.
    QVERIFY(splitter->sizes().at(1) > sizes.at(1));
}

void TestMainWindow::canvasControlsKeepTheirTextBesideALongName()
{
    // A real file on disk, since the canvas has to load and display the image before the name
    // label shows its text.
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    // Far too long to fit at either window size, so the row has to give way somewhere.
    const QString longName = QStringLiteral("IMG_20240611_153012_backyard_camera_north_fence_motion_event_0042.png");
    // A 300 x 200 gray image is written under the long name and added as the first entry, id 0.
    access.project().dataset.addImage(
        imageEntry(writeImage(QDir(dir.path()), longName, 300, 200, Qt::gray), 300, 200));
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The displayed entry changes once the image has loaded, which may take several event loop
    // turns.
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 0);

    auto *controls = window.findChild<QWidget *>(QStringLiteral("canvasTopBar"));
    QVERIFY(controls);
    // The name label is the first item of the row, as the row order in
    // constructsHiddenWithEveryPart shows.
    auto *nameLabel = qobject_cast<QLabel *>(controls->layout()->itemAt(0)->widget());
    QVERIFY(nameLabel);
    // Checked at the default size and at the minimum size. At 1040 pixels the name can never fit
    // beside the buttons, so both outcomes (cut and not cut) are covered.
    for (const QSize size : {QSize(1440, 860), QSize(1040, 640)}) {
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        // Lets the layout settle before any widths are read.
        QCoreApplication::processEvents();
        // Every button of the row shows its whole caption under the style sheet;
        // the long name gives way instead, inside the row.
        for (QPushButton *button : controls->findChildren<QPushButton *>()) {
            // Hidden buttons (a video-only control, for example) get no width, so they are
            // skipped.
            if (!button->isVisible())
                continue;
            // The failure message names the caption, the window width, the actual width and the
            // needed width; for example "Fit at 1040: 30 < 42".
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 at %2: %3 < %4")
                                    .arg(button->text())
                                    .arg(size.width())
                                    .arg(button->width())
                                    .arg(button->sizeHint().width())));
        }
        // The zoom label must show "100%" in full. Its width is measured in the label's own font.
        QVERIFY(window.zoomLabelWidget()->width() >=
                window.zoomLabelWidget()->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
        // The name ends before the position label starts, so they never overlap.
        QVERIFY(nameLabel->geometry().right() < window.positionLabelWidget()->geometry().left());
        // Where the name does not fit it gives way (drawn cut short with an
        // ellipsis), and the whole name stays at hand in the tool tip.
        QCOMPARE(nameLabel->text(), longName);
        // The name counts as cut when its drawable area is narrower than the full text's advance
        // in the label's font.
        const bool cut = nameLabel->contentsRect().width() < nameLabel->fontMetrics().horizontalAdvance(longName);
        // At the minimum width of 1040 the name must be cut; only wider windows may show it whole.
        QVERIFY(cut || size.width() > 1040);
        // The row is rendered before the tool tip is read.
        controls->grab();
        QCOMPARE(nameLabel->toolTip(), cut ? longName : QString());
    }
}

void TestMainWindow::styleSheetOnTheWindowOnly()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The same widget inside the window and in a window of its own: the sheet's
    // capped tool bar button size and its label colours reach only the first.
    const auto makeButton = [](QWidget *parent) {
        // Far wider than thirty pixels, so its natural width is well beyond the size cap that the
        // style sheet puts on tool bar buttons.
        auto *button = new QPushButton(QStringLiteral("A caption much wider than thirty pixels"), parent);
        button->setObjectName(QStringLiteral("toolBarBtn"));
        return button;
    };
    QPushButton *inside = makeButton(window.centralWidget());
    inside->show();
    // Without a parent, the button is owned by the unique_ptr and is freed at the end of the test.
    std::unique_ptr<QPushButton> outside(makeButton(nullptr));
    outside->show();
    QVERIFY(QTest::qWaitForWindowExposed(outside.get()));
    inside->adjustSize();
    outside->adjustSize();
    // Inside the window the button stays within 50 x 40 however long its caption is; the message
    // prints the actual size.
    QVERIFY2(inside->width() <= 50 && inside->height() <= 40,
             qPrintable(QStringLiteral("%1 x %2").arg(inside->width()).arg(inside->height())));
    // Outside the window no maximum applies at all: QWIDGETSIZE_MAX on both axes.
    QCOMPARE(outside->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The caption alone pushes the outside button past 100 pixels.
    QVERIFY2(outside->width() > 100, qPrintable(QString::number(outside->width())));

    auto *insideLabel = new QLabel(QStringLiteral("muted"), window.centralWidget());
    insideLabel->setObjectName(QStringLiteral("mutedLabel"));
    QLabel outsideLabel(QStringLiteral("muted"));
    outsideLabel.setObjectName(QStringLiteral("mutedLabel"));
    // ensurePolished applies the style sheet now, so the palette read next already shows its
    // colours.
    insideLabel->ensurePolished();
    outsideLabel.ensurePolished();
    const QColor muted = insideLabel->palette().color(QPalette::WindowText);
    QVERIFY(muted != outsideLabel.palette().color(QPalette::WindowText));
    // The outside label keeps the application's palette, which shows that the sheet sits on the
    // window and not on the application.
    QCOMPARE(outsideLabel.palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));

    // The theme switch restyles what is inside.
    window.applyTheme(window.currentTheme() == Theme::Dark ? Theme::Light : Theme::Dark);
    insideLabel->ensurePolished();
    QVERIFY(insideLabel->palette().color(QPalette::WindowText) != muted);
}

void TestMainWindow::themeSwitchReachesPaintingWidgets()
{
    // The stored theme is read while the window is built. It is removed right after, so later
    // windows and other tests start from the default again.
    QSettings().setValue(QStringLiteral("ui/theme"), 1);
    MainWindow window;
    QSettings().remove(QStringLiteral("ui/theme"));
    QCOMPARE(window.currentTheme(), Theme::Dark);
    QCOMPARE(window.styleSheet(), buildAppStyleSheet(Theme::Dark));

    // Gives the hidden canvas a real size so that grab() returns pixels to compare.
    window.resize(1440, 860);
    const QImage darkCanvas = window.labelCanvas()->grab().toImage();
    // Emitting the tool bar's signal drives the window exactly as a user's choice on the tool bar
    // would.
    emit window.toolBarWidget()->themeChanged(Theme::Light);
    QCOMPARE(window.currentTheme(), Theme::Light);
    QCOMPARE(window.styleSheet(), buildAppStyleSheet(Theme::Light));
    const QImage lightCanvas = window.labelCanvas()->grab().toImage();
    // One pixel near the corner stands for the canvas background, which has to follow the theme.
    QVERIFY(darkCanvas.pixelColor(5, 5) != lightCanvas.pixelColor(5, 5));

    // Switching back gives exactly the same pixel, so the theme switch leaves nothing of the light
    // theme behind.
    window.applyTheme(Theme::Dark);
    QCOMPARE(window.labelCanvas()->grab().toImage().pixelColor(5, 5), darkCanvas.pixelColor(5, 5));
    // The choice on the tool bar is not stored.
    QVERIFY(!QSettings().contains(QStringLiteral("ui/theme")));

    // Settings show the theme the window has, and OK keeps it.
    for (int round = 0; round < 2; ++round) {
        // Stays -1 if no settings dialog opened, and the comparison below then fails.
        int shown = -1;
        // The handler runs on the next modal widget and ignores any that is not the settings
        // dialog.
        onNextModal([&shown](QWidget *modal) {
            auto *settings = qobject_cast<SettingsDialog *>(modal);
            if (!settings)
                return;
            shown = settings->themeBox()->currentData().toInt();
            settings->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // Clicking the button opens the dialog modally; the click returns only after the handler
        // has pressed OK.
        window.toolBarWidget()->button(ToolBar::Settings)->click();
        // Both rounds must show Dark, so accepting the dialog once does not move the theme away
        // from what the window had.
        QCOMPARE(shown, int(Theme::Dark));
        QCOMPARE(window.currentTheme(), Theme::Dark);
    }
    // Removes any value the dialog may have stored when OK was pressed.
    QSettings().remove(QStringLiteral("ui/theme"));
}

void TestMainWindow::menuBarHiddenAndNotNative()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The menu bar stays hidden and is not handed to the platform, so its actions (the Edit
    // entries, and Quit) stay reachable through the window itself.
    QVERIFY(!window.menuBar()->isVisible());
    QVERIFY(!window.menuBar()->isNativeMenuBar());

    QStringList menus;
    for (QAction *action : window.menuBar()->actions())
        menus << action->text();
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Help"}));
    QStringList edit;
    for (QAction *action : window.editMenuWidget()->actions())
        edit << action->text();
    // The empty text is the separator between Redo and the selection entries.
    // editMenuEntriesActOnTheCanvas relies on these positions (3 and 4).
    QCOMPARE(edit, (QStringList{"&Undo", "&Redo", "", "Delete Selected", "Deselect"}));

    // Quit goes through the window's close, so unsaved work is asked about.
    MainWindowTestAccess(window).modified() = true;
    // Cancel on the unsaved-changes question keeps the window open.
    prompts.answers.enqueue(int(QMessageBox::Cancel));
    QMenu *file = window.menuBar()->actions().at(0)->menu();
    // The last File entry is the Quit command.
    file->actions().constLast()->trigger();
    QVERIFY(window.isVisible());
    // Exactly one question: the window asked once and then stayed.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("You have unsaved changes. Save before you exit?"));
}

void TestMainWindow::windowShortcutsReachTheirCommands_data()
{
    // Each row pairs a key with a short word that the test turns into its check.
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("L") << QKeySequence(Qt::Key_L) << "labels off";
    // Plus and Equal both zoom in, so zooming in works with or without Shift on common layouts.
    QTest::newRow("+") << QKeySequence(Qt::Key_Plus) << "zoom in";
    QTest::newRow("=") << QKeySequence(Qt::Key_Equal) << "zoom in";
    QTest::newRow("-") << QKeySequence(Qt::Key_Minus) << "zoom out";
    QTest::newRow("G") << QKeySequence(Qt::Key_G) << "zoom 100";
    QTest::newRow("F") << QKeySequence(Qt::Key_F) << "fit";
    QTest::newRow("V") << QKeySequence(Qt::Key_V) << "tool 0";
    QTest::newRow("B") << QKeySequence(Qt::Key_B) << "tool 1";
    QTest::newRow("D") << QKeySequence(Qt::Key_D) << "next";
    QTest::newRow("A") << QKeySequence(Qt::Key_A) << "previous";
    QTest::newRow("save") << QKeySequence(QKeySequence::Save) << "saved";
    // Save As and Open need a file name, so pressing them shows up only as a prompt with the given
    // title.
    QTest::newRow("save as") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "prompt Save Project As";
    QTest::newRow("open") << QKeySequence(QKeySequence::Open) << "prompt Open Project";
}

void TestMainWindow::windowShortcutsReachTheirCommands()
{
    QFETCH(QKeySequence, key);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    MainWindow window;
    // Three images in a saved project, so next and previous can move, and Save needs no file name.
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection"), 3));
    // Fit first, then one zoom step, so the fit scale and the zoomed scale are both on record
    // before the key is pressed.
    window.labelCanvas()->fitToWindow();
    const float fitScale = window.labelCanvas()->viewScale();
    // Zoom in and zoom out are compared with this zoomed scale, and "fit" must return to fitScale.
    window.labelCanvas()->zoomIn();
    const float zoomedScale = window.labelCanvas()->viewScale();
    // Polygon on both the canvas and the side bar, so selecting Select (V, tool 0) or Box (B, tool
    // 1) shows up as a change on each.
    window.labelCanvas()->setTool(int(Tool::Polygon));
    window.sideToolBarWidget()->setTool(int(Tool::Polygon));

    // Sent to the window, where its shortcuts take it; no child has the focus.
    QTest::keySequence(&window, key);

    if (expected == "labels off") {
        QVERIFY(!window.labelsToggle()->isChecked());
    } else if (expected == "zoom in") {
        QVERIFY(window.labelCanvas()->viewScale() > zoomedScale);
        QCOMPARE(window.zoomLabelWidget()->text(),
                 QStringLiteral("%1%").arg(qRound(window.labelCanvas()->viewScale() * 100)));
    } else if (expected == "zoom out") {
        QVERIFY(window.labelCanvas()->viewScale() < zoomedScale);
    } else if (expected == "zoom 100") {
        QCOMPARE(window.labelCanvas()->viewScale(), 1.0f);
        QCOMPARE(window.zoomLabelWidget()->text(), QStringLiteral("100%"));
    } else if (expected == "fit") {
        QCOMPARE(window.labelCanvas()->viewScale(), fitScale);
    } else if (expected.startsWith("tool ")) {
        // "tool 1" gives 1: mid(5) drops the "tool " prefix.
        const int tool = expected.mid(5).toInt();
        QCOMPARE(window.labelCanvas()->currentTool(), tool);
        QCOMPARE(window.sideToolBarWidget()->tool(), tool);
    } else if (expected == "next") {
        // D moves from the first image (0) to the second (1).
        QCOMPARE(window.currentImage(), 1);
    } else if (expected == "previous") {
        // A from the first image wraps around to the last: with three images, from 0 to 2.
        QCOMPARE(window.currentImage(), 2);
    } else if (expected == "saved") {
        // The project has a path, so Save writes the file without asking for a name.
        QVERIFY(prompts.calls.isEmpty());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("p.qmk"))));
    } else if (expected.startsWith("prompt ")) {
        QCOMPARE(prompts.calls.size(), 1);
        // mid(7) drops "prompt ", leaving the dialog title to compare: "Save Project As" or "Open
        // Project".
        QCOMPARE(prompts.calls.at(0).title, expected.mid(7));
    }
}

void TestMainWindow::toolKeysSelectOnlyAllowedTools_data()
{
    // One row per project type and tool key; allowed says whether the type offers that key's tool.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("allowed");
    // The tools the side tool bar offers per type.
    const QList<QPair<QString, QList<int>>> offered = {
        {"object_detection", {0, 1, 5}},
        {"segmentation", {0, 2, 5}},
        {"semantic_segmentation", {0, 2, 5}},
        {"pose", {0, 3, 6}},
        {"face", {0, 1, 3, 7}},
        {"classification", {0}},
    };
    // K and O both select tool 3, so the same tool is reached by two keys.
    const QList<QPair<int, int>> keys = {{Qt::Key_V, 0}, {Qt::Key_B, 1}, {Qt::Key_P, 2},
                                         {Qt::Key_K, 3}, {Qt::Key_O, 3}, {Qt::Key_C, 4}};
    // Six types times six keys gives 36 rows. For example, "classification B" maps to tool 1,
    // which is not in {0}, so that row expects no change.
    for (const auto &[type, tools] : offered) {
        for (const auto &[key, tool] : keys) {
            // The row name joins the type and the key's text, such as "pose K".
            QTest::addRow("%s %s", qPrintable(type), qPrintable(QKeySequence(key).toString()))
                << type << key << tool << tools.contains(tool);
        }
    }
}

void TestMainWindow::toolKeysSelectOnlyAllowedTools()
{
    QFETCH(QString, type);
    QFETCH(int, key);
    QFETCH(int, tool);
    QFETCH(bool, allowed);

    // A window with only a type set and no images is enough, since the tools depend only on the
    // type.
    MainWindow window;
    QVERIFY(showTypedProject(window, type));
    // Start from a tool that no key selects, so every move shows.
    window.labelCanvas()->setTool(int(Tool::AiLabel));
    window.sideToolBarWidget()->setTool(int(Tool::AiLabel));

    QTest::keyClick(&window, Qt::Key(key));
    // A refused key must leave the AiLabel tool that the test started from.
    const int expected = allowed ? tool : int(Tool::AiLabel);
    QCOMPARE(window.labelCanvas()->currentTool(), expected);
    QCOMPARE(window.sideToolBarWidget()->tool(), expected);
}

void TestMainWindow::disallowedKeyDrawsNothingInAClassificationProject()
{
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    QVERIFY(showProject(window, dir, QStringLiteral("classification")));
    LabelCanvas *canvas = window.labelCanvas();

    // Classification offers only Select, so B does not switch to the box tool.
    QTest::keyClick(canvas, Qt::Key_B);
    drawBox(canvas, {20, 20}, {120, 120});
    // A drag that would draw a box leaves no shape on the canvas.
    QVERIFY(canvas->annotations().isEmpty());
    QVERIFY(access.project().dataset.images.at(0).labels.isEmpty());
    // Nor anything in the project, and nothing is marked as changed.
    QVERIFY(!window.isModified());
}

void TestMainWindow::keyOfTheToolInUseKeepsThePlacedPoints()
{
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showProject(window, dir, QStringLiteral("segmentation")));
    LabelCanvas *canvas = window.labelCanvas();

    // Starts a polygon; two clicks then put the canvas into placing.
    QTest::keyClick(canvas, Qt::Key_P);
    clickAt(canvas, {20, 20});
    clickAt(canvas, {120, 20});
    // Two points placed, polygon still open.
    QVERIFY(canvas->isPlacing());
    // Pressing the polygon key again, as one does to be sure of the tool.
    QTest::keyClick(canvas, Qt::Key_P);
    QVERIFY(canvas->isPlacing());
    // The third point, then a click on the first point, which closes the shape.
    clickAt(canvas, {120, 120});
    clickAt(canvas, {20, 20});
    QCOMPARE(canvas->annotations().size(), 1);
    // Three points: the closing click on the start adds no fourth.
    QCOMPARE(canvas->annotations().at(0).points.size(), 3);

    // Another tool's key still ends the placing.
    QTest::keyClick(canvas, Qt::Key_P);
    // A new polygon with one point placed.
    clickAt(canvas, {40, 40});
    // V selects Select, a different tool, which drops the unfinished polygon.
    QTest::keyClick(canvas, Qt::Key_V);
    QVERIFY(!canvas->isPlacing());
}

void TestMainWindow::toolKeysNeverOpenTheAssistanceTools()
{
    // Object detection offers neither the pose nor the face tool, yet it is included: the side
    // bar's signal still ends at Select there.
    for (const QString type : {"pose", "face", "object_detection"}) {
        MainWindow window;
        QVERIFY(showTypedProject(window, type));

        // The pose and face tools chosen on the side bar open their tool and
        // fall back to Select.
        emit window.sideToolBarWidget()->toolChanged(type == "face" ? Tool::Face : Tool::Pose);
        // After the side bar's choice the active tool is Select again on both the canvas and the
        // side bar.
        QCOMPARE(window.labelCanvas()->currentTool(), int(Tool::Select));
        QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::Select));

        // No key reaches that tool change: every plain key the window binds,
        // and the digits of the assistance tools, leave it alone.
        QSignalSpy toolChanges(window.sideToolBarWidget(), &SideToolBar::toolChanged);
        // The digits are added on their own, whether or not the window binds them.
        QList<QKeySequence> keys = {QKeySequence(Qt::Key_5), QKeySequence(Qt::Key_6), QKeySequence(Qt::Key_7)};
        for (QShortcut *shortcut : window.windowShortcuts()) {
            // Only plain keys. F2 is left out because it opens the shortcuts dialog, as
            // shortcutsDialogIsCreatedOnce shows.
            if (shortcut->key()[0].keyboardModifiers() == Qt::NoModifier && shortcut->key() != QKeySequence(Qt::Key_F2))
                keys << shortcut->key();
        }
        // Makes sure the window really binds plain keys, so the loop below does not pass on an
        // empty list.
        QVERIFY(keys.size() > 10);
        for (const QKeySequence &key : keys) {
            QTest::keySequence(&window, key);
            // Any tool later than Keypoint in the enum order counts as an assistance tool being
            // reached; the message names the key that reached it.
            QVERIFY2(window.labelCanvas()->currentTool() <= int(Tool::Keypoint), qPrintable(key.toString()));
            QVERIFY2(window.sideToolBarWidget()->tool() <= int(Tool::Keypoint), qPrintable(key.toString()));
        }
        // The side bar's tool change never fired while the keys were pressed.
        QCOMPARE(toolChanges.count(), 0);
    }
}

void TestMainWindow::everyReferencedKeyIsBound()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // The frame keys live in video mode only.
    access.setVideoMode(true);
    // Keys are stored as PortableText, so the comparison with the reference does not depend on the
    // locale's key names.
    QSet<QString> bound;
    for (QShortcut *shortcut : window.windowShortcuts()) {
        // Only enabled shortcuts count; video mode is on, so the frame keys are enabled here.
        if (shortcut->isEnabled())
            bound.insert(shortcut->key().toString(QKeySequence::PortableText));
    }
    // Rows that no window shortcut binds reach the canvas's own key handling;
    // canvasRowsOfTheReferenceAct presses each of them there.
    QStringList unbound;
    for (const ShortcutSection &section : shortcutReference) {
        for (const auto &[keyText, description] : section.rows) {
            // One reference row may stand for several sequences. An empty result means the row's
            // text could not be parsed at all.
            const QList<QKeySequence> keys = shortcutKeySequences(keyText);
            QVERIFY2(!keys.isEmpty(), qPrintable(keyText));
            for (const QKeySequence &key : keys) {
                // A row counts as unbound as soon as any one of its sequences is missing; it is
                // added once for each missing sequence.
                if (!bound.contains(key.toString(QKeySequence::PortableText)))
                    unbound << keyText;
            }
        }
    }
    // Removes the repeats added for rows with several missing sequences.
    unbound.removeDuplicates();
    for (const QString &keyText : unbound)
        QVERIFY2(canvasReferenceRows().contains(keyText), qPrintable(keyText + QStringLiteral(" is not bound")));

    // Outside video mode each frame key must be disabled, not removed.
    access.setVideoMode(false);
    int frameKeys = 0;
    for (QShortcut *shortcut : window.windowShortcuts()) {
        const QKeySequence key = shortcut->key();
        if (key == QKeySequence(Qt::Key_Space) || key == QKeySequence(Qt::Key_Left)
            || key == QKeySequence(Qt::Key_Right)) {
            ++frameKeys;
            // Space, Left and Right exist but are switched off.
            QVERIFY(!shortcut->isEnabled());
        }
    }
    // Exactly three: each frame key is bound once.
    QCOMPARE(frameKeys, 3);
}

void TestMainWindow::canvasRowsOfTheReferenceAct()
{
    // A pose project with a three-point schema, one image and one box.
    MainWindow window;
    MainWindowTestAccess access(window);
    // The keypoint schema names three points, so a pose of two points is a partial one.
    KeypointSchema schema;
    schema.objectClass = QStringLiteral("person");
    schema.keypointNames = {QStringLiteral("head"), QStringLiteral("hip"), QStringLiteral("foot")};
    access.project().dataset.setKeypointSchema(schema);
    // The image starts with one box, at x 300, y 200, size 50 x 50, of class person. The keypoints
    // are clicked away from it.
    ImageEntry entry = memoryImage(QStringLiteral("mem.png"), 400, 300, Qt::gray, {box({300, 200, 50, 50}, "person")});
    access.project().dataset.addImage(entry);
    access.project().projectType = QStringLiteral("pose");
    // A path and a type make the project count as open and saved.
    access.projectPath() = QStringLiteral("/p/pose.qmk");
    access.refreshUi();
    access.updateTitle();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    LabelCanvas *canvas = window.labelCanvas();
    // The keys must reach the canvas's own key handling, so the canvas takes the focus and the
    // test waits until it has it.
    canvas->setFocus();
    QTRY_VERIFY(canvas->hasFocus());
    // Each canvas row maps to exactly one sequence, which is sent to the canvas rather than to the
    // window.
    const auto press = [&window](const QString &keyText) {
        const QList<QKeySequence> keys = shortcutKeySequences(keyText);
        QCOMPARE(keys.size(), 1);
        QTest::keySequence(window.labelCanvas(), keys.at(0));
    };
    // Reads the project's stored labels, not the canvas, so every step shows that it reached the
    // dataset.
    const auto stored = [&access] { return access.project().dataset.images.at(0).labels; };

    // Return: two keypoints placed, the third left out.
    canvas->setTool(int(Tool::Keypoint));
    // Two of the three keypoints are placed. The pose is not stored yet, so the count stays at the
    // single box.
    clickAt(canvas, {50, 40});
    clickAt(canvas, {60, 120});
    QCOMPARE(stored().size(), 1);
    // Return stores the pose as it stands, with two points; the third is left out.
    press(QStringLiteral("Return"));
    QCOMPARE(stored().size(), 2);
    QCOMPARE(stored().at(1).kind, int(Keypoint));
    QCOMPARE(stored().at(1).points.size(), 2);

    // One undo takes back the stored pose, and one redo brings it back.
    press(QStringLiteral("Ctrl+Z"));
    QCOMPARE(stored().size(), 1);
    press(QStringLiteral("Ctrl+Y"));
    QCOMPARE(stored().size(), 2);

    // Index 0 is the box, the first label of the image.
    canvas->selectAnnotation(0);
    // Esc clears the selection and deletes nothing.
    press(QStringLiteral("Esc"));
    QCOMPARE(canvas->selectedAnnotationIndex(), -1);
    QCOMPARE(stored().size(), 2);
    canvas->selectAnnotation(0);
    // Del removes the selected box, so the pose moves to index 0.
    press(QStringLiteral("Del"));
    QCOMPARE(stored().size(), 1);
    QCOMPARE(stored().at(0).kind, int(Keypoint));

    // These are the rows the canvas answers; the reference holds them all.
    QStringList referenced;
    // Collects the row texts of every section of the reference.
    for (const ShortcutSection &section : shortcutReference) {
        for (const auto &row : section.rows)
            referenced << row.first;
    }
    // Each row the canvas answers must be listed in the reference.
    for (const QString &keyText : canvasReferenceRows())
        QVERIFY(referenced.contains(keyText));
}

void TestMainWindow::canvasKeepsItsOwnKeys()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));

    // Two boxes make two steps of history, so one undo and one redo can each be told apart.
    drawBox(canvas, {20, 20}, {120, 120});
    drawBox(canvas, {200, 50}, {300, 150});
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 2);

    // One undo or redo key press is exactly one step, whichever handler takes
    // it: the platform's sequences and the listed Ctrl+Z / Ctrl+Y alike.
    const QList<QPair<QKeySequence, int>> steps = {
        {QKeySequence(QKeySequence::Undo), 1}, {QKeySequence(QKeySequence::Redo), 2},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), 1}, {QKeySequence(Qt::CTRL | Qt::Key_Y), 2},
    };
    // Counts after each press go 1, 2, 1, 2. If both the window and the canvas handled a single
    // press, the undo would drop from 2 straight to 0.
    for (const auto &[key, count] : steps) {
        QTest::keySequence(canvas, key);
        // The canvas and the project must agree after every press.
        QCOMPARE(canvas->annotations().size(), count);
        QCOMPARE(access.project().dataset.images.at(0).labels.size(), count);
    }

    // Delete removes the selected first box, leaving one.
    canvas->selectAnnotation(0);
    QTest::keyClick(canvas, Qt::Key_Delete);
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 1);
    canvas->selectAnnotation(0);
    QTest::keyClick(canvas, Qt::Key_Escape);
    QCOMPARE(canvas->selectedAnnotationIndex(), -1);
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 1);
    // Changes made through the canvas keys mark the project as changed.
    QVERIFY(window.isModified());

    // The tool bar's undo and redo buttons reach the canvas's history.
    emit window.toolBarWidget()->undoClicked();
    // The tool bar's undo brings back the deleted box; its redo removes it again.
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 2);
    emit window.toolBarWidget()->redoClicked();
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 1);
}

void TestMainWindow::undoButtonsOnlyWithSomethingToUndo()
{
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("segmentation"), 2));
    LabelCanvas *canvas = window.labelCanvas();
    QPushButton *undo = window.toolBarWidget()->button(ToolBar::Undo);
    QPushButton *redo = window.toolBarWidget()->button(ToolBar::Redo);
    // Reads the enabled state of Undo and Redo as one pair, as (undo, redo).
    const auto states = [&] { return std::pair{undo->isEnabled(), redo->isEnabled()}; };
    // A fresh picture with no history: both off.
    QCOMPARE(states(), std::pair(false, false));

    // Placing a polygon: Undo takes back its points.
    QTest::keyClick(canvas, Qt::Key_P);
    // The first point placed is already something to undo.
    clickAt(canvas, {20, 20});
    QCOMPARE(states(), std::pair(true, false));
    clickAt(canvas, {120, 20});
    clickAt(canvas, {120, 120});
    // Two undos remove the last two of three points; one point is left, so drawing goes on.
    undo->click();
    undo->click();
    // Still drawing: one point remains.
    QCOMPARE(canvas->currentMode(), int(LabelCanvas::DrawPolygon));
    undo->click();
    // The third undo removes the last point, and the canvas goes back to idle.
    QCOMPARE(canvas->currentMode(), int(LabelCanvas::Idle));
    QCOMPARE(states(), std::pair(false, false));

    // A finished polygon is a step to undo, and then to redo.
    for (const QPointF &p : {QPointF(20, 20), QPointF(120, 20), QPointF(120, 120)})
        clickAt(canvas, p);
    // Return finishes the polygon of three points.
    QTest::keyClick(canvas, Qt::Key_Return);
    QCOMPARE(canvas->annotations().size(), 1);
    QCOMPARE(states(), std::pair(true, false));
    // Undo removes the finished shape and enables Redo.
    undo->click();
    QVERIFY(canvas->annotations().isEmpty());
    QCOMPARE(states(), std::pair(false, true));
    // The platform's Redo key on the canvas brings the shape back and uses up the redo step.
    QTest::keySequence(canvas, QKeySequence(QKeySequence::Redo));
    QCOMPARE(canvas->annotations().size(), 1);
    QCOMPARE(states(), std::pair(true, false));

    // The history belongs to the picture: the next one starts with none, and
    // closing the project leaves both off.
    QTest::keyClick(canvas, Qt::Key_D);
    // D moves to the second image; the history is per picture, so both buttons turn off.
    QTRY_COMPARE(canvas->displayedEntryId(), 1);
    QCOMPARE(states(), std::pair(false, false));
    // Saving first leaves nothing unsaved, so closing the project does not stop to ask.
    window.onSaveProject();
    window.onCloseProject();
    QCOMPARE(states(), std::pair(false, false));
}

void TestMainWindow::editMenuEntriesActOnTheCanvas()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // An image in memory with two boxes, so one can be deleted and one still be selected.
    ImageEntry entry =
        memoryImage(QStringLiteral("mem.png"), 200, 100, Qt::gray, {box({10, 10, 50, 50}), box({60, 10, 50, 50})});
    access.project().dataset.addImage(entry);
    access.refreshUi();
    QCOMPARE(window.labelCanvas()->displayedEntryId(), 0);

    // Indexes follow the order checked in menuBarHiddenAndNotNative: 3 is Delete Selected and 4 is
    // Deselect, with the separator at 2.
    const QList<QAction *> actions = window.editMenuWidget()->actions();
    window.labelCanvas()->selectAnnotation(1);
    // Deletes the second box, the selected one.
    actions.at(3)->trigger(); // Delete Selected
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 1);
    window.labelCanvas()->selectAnnotation(0);
    actions.at(4)->trigger(); // Deselect
    QCOMPARE(window.labelCanvas()->selectedAnnotationIndex(), -1);
    // The Edit menu's Undo brings the deleted box back: two labels again.
    window.undoMenuAction()->trigger();
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 2);
}

void TestMainWindow::shortcutsDialogIsCreatedOnce()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // F2 creates the dialog the first time it is asked for.
    QTest::keyClick(&window, Qt::Key_F2);
    ShortcutsDialog *first = window.shortcutsDialogWidget();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // Non-modal, so the window stays usable while the reference is open.
    QVERIFY(!first->isModal());
    // Accepting only hides the dialog; the window keeps the object.
    first->accept();
    QVERIFY(!first->isVisible());
    emit window.toolBarWidget()->helpClicked();
    // The tool bar's help opens the same dialog object again rather than building a new one.
    QCOMPARE(window.shortcutsDialogWidget(), first);
    QVERIFY(first->isVisible());
}

void TestMainWindow::borderResize_data()
{
    // press is window-local, delta the mouse travel, edges the bit mask of the grabbed edges,
    // expected the final geometry.
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<int>("edges");
    QTest::addColumn<QRect>("expected");
    // Each row starts from this geometry, and its right edge is at x 1539 (100 + 1440 - 1) because
    // a QRect's right and bottom are inclusive.
    const QRect start(100, 100, 1440, 860);
    // Edge bits: top 1, left 2, right 4, bottom 8. Pressing 2 pixels inside the right edge grabs
    // only it, so the vertical travel of 30 is ignored and only the width grows, by 50.
    QTest::newRow("right") << QPoint(1437, 400) << QPoint(50, 30) << 4 << start.adjusted(0, 0, 50, 0);
    QTest::newRow("bottom") << QPoint(700, 857) << QPoint(50, 30) << 8 << start.adjusted(0, 0, 0, 30);
    // Dragging the left edge 40 pixels out moves the left side to x 60 and widens the window by
    // 40.
    QTest::newRow("left") << QPoint(6, 400) << QPoint(-40, 30) << 2 << start.adjusted(-40, 0, 0, 0);
    // The top edge moves up by 25 and the height grows by 25; the sideways travel of 10 is
    // ignored.
    QTest::newRow("top") << QPoint(700, 2) << QPoint(10, -25) << 1 << start.adjusted(0, -25, 0, 0);
    // A corner grabs two edges: right plus bottom gives 4 + 8 = 12.
    QTest::newRow("bottom-right") << QPoint(1439, 859) << QPoint(20, 10) << 12 << start.adjusted(0, 0, 20, 10);
    // Top plus left gives 1 + 2 = 3.
    QTest::newRow("top-left") << QPoint(0, 0) << QPoint(-10, -20) << 3 << start.adjusted(-10, -20, 0, 0);
    // Top and right, 1 + 4 = 5: the downward travel of 5 shrinks the window from the top, and the
    // width grows by 15.
    QTest::newRow("top-right") << QPoint(1439, 0) << QPoint(15, 5) << 5 << start.adjusted(0, 5, 15, 0);
    // Bottom and left, 8 + 2 = 10: the left side moves in by 5 and the height grows by 15.
    QTest::newRow("bottom-left") << QPoint(0, 859) << QPoint(5, 15) << 10 << start.adjusted(5, 0, 0, 15);
    // Past the minimum the left and top edges stay pinned (minimum plus one
    // pixel, from the inclusive right and bottom edges).
    QTest::newRow("left past minimum") << QPoint(3, 400) << QPoint(900, 0) << 2
                                       << QRect(QPoint(start.right() - 1040, 100), start.bottomRight());
    // Dragging the top 900 pixels down would leave a height of 860 - 900, so the top stops at 959
    // - 640 = 319 and the height is 641. For the left edge the same rule gives 1539 - 1040 = 499
    // and a width of 1041.
    QTest::newRow("top past minimum") << QPoint(700, 3) << QPoint(0, 900) << 1
                                      << QRect(QPoint(100, start.bottom() - 640), start.bottomRight());
}

void TestMainWindow::borderResize()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(int, edges);
    QFETCH(QRect, expected);

    MainWindow window;
    // The geometry is set before show, and the check after exposure makes sure the window system
    // kept it, so every row starts from the same rectangle.
    window.setGeometry(100, 100, 1440, 860);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.geometry(), QRect(100, 100, 1440, 860));
    MainWindowTestAccess access(window);

    // Each event carries both the local and the global position.
    const QPoint global = window.mapToGlobal(press);
    // The press alone decides which edges are grabbed and starts the resize.
    sendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton, global);
    QCOMPARE(access.resizeEdges(), edges);
    QVERIFY(access.resizing());
    // Several moves: the geometry follows the total displacement only.
    sendMouse(&window, QEvent::MouseMove, press + delta / 2, Qt::NoButton, Qt::LeftButton, global + delta / 2);
    sendMouse(&window, QEvent::MouseMove, press + delta, Qt::NoButton, Qt::LeftButton, global + delta);
    // Releasing the button ends the resize.
    sendMouse(&window, QEvent::MouseButtonRelease, press + delta, Qt::LeftButton, Qt::NoButton, global + delta);
    QVERIFY(!access.resizing());
    // The window system may apply the new geometry later, so the check retries.
    QTRY_COMPARE(window.geometry(), expected);
    // The minimum size of 1040 x 640 holds in every row.
    QVERIFY(window.width() >= 1040 && window.height() >= 640);
}

void TestMainWindow::borderResizeIgnoresRightButtonAndInnerPoints()
{
    MainWindow window;
    // The same start geometry as borderResize, so the positions below mean the same border points.
    window.setGeometry(100, 100, 1440, 860);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainWindowTestAccess access(window);

    // A right-button press on the border starts no resize.
    sendMouse(&window, QEvent::MouseButtonPress, {3, 400}, Qt::RightButton, Qt::RightButton, {103, 500});
    QVERIFY(!access.resizing());
    // Released, so the next left press starts from a clean state.
    sendMouse(&window, QEvent::MouseButtonRelease, {3, 400}, Qt::RightButton, Qt::NoButton, {103, 500});

    // 7 pixels in is inside the window, 6 is on the border.
    sendMouse(&window, QEvent::MouseButtonPress, {7, 400}, Qt::LeftButton, Qt::LeftButton, {107, 500});
    QVERIFY(!access.resizing());
    QCOMPARE(access.resizeEdges(), 0);
    sendMouse(&window, QEvent::MouseMove, {7, 400}, Qt::NoButton, Qt::LeftButton, {107, 500});
    // Moving at an inner point shows the plain arrow.
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    sendMouse(&window, QEvent::MouseButtonRelease, {7, 400}, Qt::LeftButton, Qt::NoButton, {107, 500});

    // Cursor feedback on the border while a button is held.
    const QList<QPair<QPoint, Qt::CursorShape>> cursors = {
        {{2, 2}, Qt::SizeFDiagCursor},    {{1437, 2}, Qt::SizeBDiagCursor}, {{1437, 857}, Qt::SizeFDiagCursor},
        {{2, 857}, Qt::SizeBDiagCursor},  {{700, 2}, Qt::SizeVerCursor},    {{700, 857}, Qt::SizeVerCursor},
        {{2, 400}, Qt::SizeHorCursor},    {{1437, 400}, Qt::SizeHorCursor},
    };
    // With the left button held and no resize started, only the cursor follows the border. The
    // top-left and bottom-right corners show one diagonal, the other two corners the other
    // diagonal.
    for (const auto &[pos, shape] : cursors) {
        // Each global position is mapped from the local one, so both carried by the event agree.
        sendMouse(&window, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, window.mapToGlobal(pos));
        QCOMPARE(window.cursor().shape(), shape);
    }
    // Back inside the window the cursor returns to the arrow.
    sendMouse(&window, QEvent::MouseMove, {700, 400}, Qt::NoButton, Qt::LeftButton, {800, 500});
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    // No resize happened during any of these moves.
    QCOMPARE(window.geometry(), QRect(100, 100, 1440, 860));
}

void TestMainWindow::progressBounceAndCountedPosts()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QProgressBar *bar = window.progressBarWidget();

    // A total of 0 means the amount of work is not known yet, so the bar bounces over a 0 to 100
    // range.
    window.beginProgress(0);
    QVERIFY(bar->isVisibleTo(&window));
    QCOMPARE(bar->maximum(), 100);
    QVERIFY(access.busyTimer()->isActive());
    // A tick every 25 milliseconds.
    QCOMPARE(access.busyTimer()->interval(), 25);
    // A full sweep up and back in 20 ticks each way.
    QList<int> values;
    // 22 ticks: 20 up in steps of 5, then two down.
    for (int i = 0; i < 22; ++i) {
        access.bounceStep();
        values << bar->value();
    }
    // 5, 10, ... 100: the twentieth tick (index 19) reaches the top, then the bar turns to 95 and
    // 90.
    QCOMPARE(values.at(0), 5);
    QCOMPARE(values.at(19), 100);
    QCOMPARE(values.at(20), 95);
    QCOMPARE(values.at(21), 90);

    // Restarting the bounce starts again from 0, going up.
    window.beginProgress(0);
    // One tick after the restart is 5 again, going up, not 85 going down.
    access.bounceStep();
    QCOMPARE(bar->value(), 5);

    // The first counted post stops the bounce, also when the range happens to
    // match its total (exactly 100 images).
    window.applyProgress(MainWindow::ProgressKind::DatasetImport, 1, 100);
    // The counted post stopped the timer, so the bar now follows the posted counts.
    QVERIFY(!access.busyTimer()->isActive());
    QCOMPARE(bar->value(), 1);
    QCOMPARE(statusText(window), QStringLiteral("Importing 1 / 100…"));

    // A new bounce, ended at once by a counted post with a total of 40.
    window.beginProgress(0);
    // The total becomes the bar's maximum: 40, at value 1.
    window.applyProgress(MainWindow::ProgressKind::DatasetImport, 1, 40);
    QCOMPARE(bar->maximum(), 40);
    QCOMPARE(bar->value(), 1);
    // 80 milliseconds is more than three ticks of 25, so a timer still running would have moved
    // the bar.
    QTest::qWait(80);
    QCOMPARE(bar->value(), 1);

    // One row per post: what is sent (kind, current, total, offset) and the bar's maximum, value
    // and status text expected after it.
    struct Post {
        MainWindow::ProgressKind kind;
        int current, total, offset;
        int maximum, value;
        QString status;
    };
    // A known total of 10, so the bar starts counting without a bounce.
    window.beginProgress(10);
    const QList<Post> posts = {
        {MainWindow::ProgressKind::ImageImport, 3, 10, 0, 10, 3, "Importing 3 / 10…"},
        {MainWindow::ProgressKind::PackageImport, 2, 7, 0, 7, 2, "Loading images 2 / 7…"},
        // A package export keeps the range that beginProgress set.
        {MainWindow::ProgressKind::PackageExport, 4, 9, 0, 7, 4, "Exporting 4 / 9…"},
        {MainWindow::ProgressKind::PackageBranchOfExport, 5, 12, 0, 12, 5, "Exporting 4 / 9…"},
        {MainWindow::ProgressKind::DatasetExport, 2, 20, 6, 26, 8, "Exporting 4 / 9…"},
    };
    // The posts are applied in order and each row is checked against the state the earlier rows
    // left.
    for (const Post &post : posts) {
        // For the dataset export row the offset is added to both numbers: a maximum of 20 + 6 = 26
        // and a value of 2 + 6 = 8. That row leaves the status text as the package export set it.
        window.applyProgress(post.kind, post.current, post.total, post.offset);
        QCOMPARE(bar->maximum(), post.maximum);
        QCOMPARE(bar->value(), post.value);
        QCOMPARE(statusText(window), post.status);
    }

    // Ending hides the bar, sets its value back to 0 and leaves the bounce timer stopped.
    window.endProgress();
    QVERIFY(!bar->isVisibleTo(&window));
    // Value reset for the next run.
    QCOMPARE(bar->value(), 0);
    QVERIFY(!access.busyTimer()->isActive());
}

void TestMainWindow::progressPostsFromAWorker()
{
    MainWindow window;
    window.beginProgress(0);
    // A callback that a worker thread may call.
    const ProgressCallback report = window.progressPoster(MainWindow::ProgressKind::DatasetImport);
    // 50 posts from another thread, from 1/50 to 50/50.
    QThread *worker = QThread::create([report] {
        for (int i = 1; i <= 50; ++i)
            report(i, 50);
    });
    // The worker runs while the main thread only waits, so no event is handled before the wait
    // ends.
    worker->start();
    // Waits up to five seconds for the worker to end, then deletes it.
    QVERIFY(worker->wait(5000));
    delete worker;
    // Nothing reached the bar from the worker's thread itself.
    QCOMPARE(window.progressBarWidget()->maximum(), 100);
    // QTRY turns the event loop, which delivers the queued posts; the last one leaves the bar at
    // 50 of 50.
    QTRY_COMPARE(window.progressBarWidget()->value(), 50);
    // The maximum follows the posted total once the posts have arrived.
    QCOMPARE(window.progressBarWidget()->maximum(), 50);
    QCOMPARE(statusText(window), QStringLiteral("Importing 50 / 50…"));
}

void TestMainWindow::busyJobBlocksProjectCommands()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // A type makes the project open, and the modified flag would make closing ask a question, so
    // any command that went ahead would show up as a prompt.
    access.project().projectType = QStringLiteral("object_detection");
    // Unsaved work that any close or new project would have to ask about.
    access.modified() = true;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A plain job, started directly through the access object with no work behind it.
    access.startJob();
    QVERIFY(window.isJobRunning());
    QVERIFY(window.toolBarWidget()->isBusy());
    QVERIFY(!window.imageList()->isEnabled());
    // Only the image list is locked; the canvas stays usable while the job runs.
    QVERIFY(window.labelCanvas()->isEnabled());

    QTest::keySequence(&window, QKeySequence::Open);
    QTest::keySequence(&window, QKeySequence::Save);
    QTest::keySequence(&window, QKeySequence::New);
    // Called directly, bypassing any keys or buttons, so the refusal must come from the commands
    // themselves.
    window.onCloseProject();
    window.onSaveProjectAs();
    window.onDeleteImages({0});
    // No command asked anything: each was refused before its first question.
    QVERIFY(prompts.calls.isEmpty());
    QCOMPARE(window.currentProject().projectType, QStringLiteral("object_detection"));
    // The refusal is shown on the status bar and asks the user to wait.
    QVERIFY(statusText(window).contains(QStringLiteral("wait")));

    // Finishing the job frees the tool bar and the image list again.
    access.finishJob();
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    // Now the same close asks about the unsaved work.
    window.onCloseProject();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("You have unsaved changes. Save before you close the project?"));
}

void TestMainWindow::closeRefusedWhileAJobRuns()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A job that cannot be cancelled offers no Cancel, and the window waits.
    access.startJob();
    // The job started here is not cancellable, so the Cancel button stays hidden.
    QVERIFY(!window.jobCancelButtonWidget()->isVisible());
    // close() returns false and the window stays visible.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    // One warning tells why the window stays.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.at(0).kind, QStringLiteral("warning"));
    // Nothing is unsaved, so once the job is over, closing needs no question.
    access.finishJob();
    QVERIFY(window.close());
}

void TestMainWindow::aiRunCancelledFromTheStatusBar()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QList<int> ids;
    // Three images in memory with ids 0, 1 and 2, all passed to the run.
    for (int i = 0; i < 3; ++i) {
        ImageEntry entry = memoryImage(QStringLiteral("m%1.png").arg(i), 40, 30, Qt::gray);
        access.project().dataset.addImage(entry);
        ids << i;
    }
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The model hangs on its first picture until the test lets it go.
    std::atomic<bool> release{false};
    // Counts how many pictures the model has begun.
    std::atomic<int> started{0};
    // The first function is the model, which runs on the worker's thread; the second applies a
    // result to its entry and returns how many annotations it added.
    AiBatchRun::Task task = AiBatchRun::makeTask<QList<Annotation>>(
        ids,
        [&](const QImage &, QString *) {
            // Marks that the worker has reached the model, then spins until release is set.
            ++started;
            while (!release)
                QThread::msleep(5);
            // Would find one box, but the run is cancelled before this result is applied.
            return QList<Annotation>{box({1, 1, 5, 5})};
        },
        [](ImageEntry &entry, QList<Annotation> &found) {
            // Appends the found boxes and returns their count.
            entry.labels += found;
            return int(found.size());
        });
    // Filled by the run's finish callback; it stays empty until then.
    std::optional<AiBatchRun::Summary> summary;
    // The summary is captured by value, so it outlives the run.
    task.finished = [&summary](const AiBatchRun::Summary &result) { summary = result; };
    // Returns true when the run has started.
    QVERIFY(access.runAiBatch(std::move(task)));
    // An AI run can be cancelled, so the Cancel button shows.
    QVERIFY(window.isJobCancellable());
    QVERIFY(window.jobCancelButtonWidget()->isVisible());
    // Waits until the worker is inside the model, so the cancel comes during a picture and not
    // before the first one.
    QTRY_COMPARE(started.load(), 1);

    // A real click on the status bar's Cancel button.
    QTest::mouseClick(window.jobCancelButtonWidget(), Qt::LeftButton);
    // The window's job ends at once, while the worker is still stuck in the model.
    QVERIFY(!window.isJobRunning());
    QVERIFY(!window.toolBarWidget()->isBusy());
    // The run itself is still going: the worker has not returned yet.
    QVERIFY(window.isAiBatchRunning());

    // A job started meanwhile is not ended by the run's late finish.
    access.startJob();
    // Lets the worker return, so the run sends its late finish.
    release = true;
    // The summary arrives through the event loop, which QTRY turns.
    QTRY_VERIFY(summary.has_value());
    QVERIFY(summary->cancelled);
    // The job started after the cancel is still running; the late finish did not end it.
    QVERIFY(window.isJobRunning());
    QVERIFY(window.toolBarWidget()->isBusy());
    // The result computed after the cancel was thrown away: no image has a label.
    for (const ImageEntry &image : access.project().dataset.images)
        QVERIFY(image.labels.isEmpty());
    access.finishJob();
}

// Prompts whose question to quit lets the AI run go on to its end meanwhile,
// and the window take every result it posted, as a real dialog's event loop
// would, before it answers.
class QuitWhileRunFinishes : public QmTest::ScriptedPrompts {
public:
    // The model semaphore is held by reference, so it must outlive this object; the thread-end
    // semaphore is shared with the worker's thread-local holder.
    QuitWhileRunFinishes(QSemaphore &model, std::shared_ptr<QSemaphore> threadEnded)
        : model(model), threadEnded(std::move(threadEnded))
    {
    }
    // Overrides the question prompt; only the question titled "Quit" gets the extra steps, and
    // every other call goes straight to the base class.
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        if (title == QLatin1String("Quit")) {
            // Lets the blocked second picture go on, so the rest of the run can finish.
            model.release();
            // Waits up to the suite's patience for the worker thread to end and records whether it
            // did.
            runEnded = threadEnded->tryAcquire(1, QmTest::patienceMs);
            // Delivers everything the worker posted, as a dialog's event loop would have done,
            // before the answer is given.
            QCoreApplication::sendPostedEvents();
        }
        // The base class records the call and returns the next scripted answer.
        return ScriptedPrompts::question(parent, title, text, buttons, defaultButton);
    }

    // Whether the worker's thread had ended by the time the question was answered.
    bool runEnded = false;

private:
    // Shared with the test, which also releases it from its scope guard.
    QSemaphore &model;
    // Shared ownership, since the worker's thread-local holder keeps a copy that may be released
    // only after the question returns.
    std::shared_ptr<QSemaphore> threadEnded;
};

// Quitting while a run over all images is under way: the run is asked about
// first, and its answer is what the file then holds. Meanwhile its results show
// as they land, and a class edit waits for the run, as the other commands do.
void TestMainWindow::quitDuringARunOverAllImages()
{
    // Real files on disk, because the project is saved and then read back from p.qmk.
    QTemporaryDir dir;
    // The model finds a dog in each picture; it works on the second until the
    // test lets it go. (Declared first: the run's worker outlives the window's
    // other parts.)
    QSemaphore secondPicture;
    // The number of pictures the model has begun; the second waits on the semaphore.
    std::atomic<int> pictures{0};
    // Shared, so every worker thread's thread-local holder can keep it, and the question prompt
    // can wait on it.
    auto pictureThreadEnded = std::make_shared<QSemaphore>();
    // Declared after the semaphore and counters, so it is destroyed before them.
    MainWindow window;
    MainWindowTestAccess access(window);
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        access.project().dataset.addImage(
            imageEntry(writeImage(QDir(dir.path()), QStringLiteral("%1.png").arg(i), 40, 30, Qt::gray), 40, 30));
        ids << i;
    }
    access.project().projectType = QStringLiteral("object_detection");
    // A class of the project's own, so the class list reads cat, then dog once the run adds dog.
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    // A path makes Save write without asking, so the Save answer to the unsaved-work question
    // writes this file.
    const QString path = dir.filePath(QStringLiteral("p.qmk"));
    access.projectPath() = path;
    access.refreshUi();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The canvas shows the last picture: the results of the first land in a
    // record only.
    access.selectImage(2);
    // The canvas shows the third image, so the first image's result goes only into the project's
    // record.
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 2);

    // The model returns one dog box for every picture it gets to.
    AiBatchRun::Task task = AiBatchRun::makeTask<QList<Annotation>>(
        ids,
        [&](const QImage &, QString *) {
            // Created once on each worker thread, and tied to pictureThreadEnded so the question
            // prompt can wait for that thread to end.
            thread_local QmTest::ThreadEndSignal endOfThread;
            endOfThread.ended = pictureThreadEnded;
            // The first picture goes straight through; the second blocks until it is released.
            if (++pictures == 2)
                secondPicture.acquire();
            return QList<Annotation>{box({1, 1, 5, 5}, QStringLiteral("dog"))};
        },
        [&access](ImageEntry &entry, QList<Annotation> &found) { return access.addAnnotationsToImage(entry, found); });
    std::optional<AiBatchRun::Summary> summary;
    // Filled when the run finishes or stops.
    task.finished = [&summary](const AiBatchRun::Summary &result) { summary = result; };
    QVERIFY(access.runAiBatch(std::move(task)));
    // Releases ten permits whenever the test ends, so a failed check never leaves the worker
    // blocked.
    const auto releaseRun = qScopeGuard([&secondPicture] { secondPicture.release(10); });

    // The first result is in the project, its class in the list and its count
    // in the statistics, before the run ends.
    QTRY_COMPARE(access.project().dataset.images.at(0).labels.size(), 1);
    // The run's first result already counts as unsaved work.
    QVERIFY(window.isModified());
    AnnotationPanel *panel = window.annotations();
    // Waits for the statistics to show the one annotation.
    QTRY_VERIFY(panel->statsLabel()->text().contains(QStringLiteral("<b>1</b> annotations")));
    // The dog class appears from the result alone.
    QVERIFY(panel->classColors().contains(QStringLiteral("dog")));
    QVERIFY(window.isAiBatchRunning());

    // Deleting or renaming the class is refused while the run goes on: the run
    // would bring it back with its next results.
    QListWidget *classes = panel->classListWidget();
    // The row of dog is its position among the class keys, here 1 after cat.
    classes->setCurrentRow(int(panel->classColors().keys().indexOf(QStringLiteral("dog"))),
                           QItemSelectionModel::ClearAndSelect);
    QCOMPARE(classes->currentItem()->text(), QStringLiteral("dog"));
    // Delete and rename are tried in turn; both must be refused.
    for (QPushButton *edit : {panel->deleteButton(), panel->renameButton()}) {
        window.statusBar()->clearMessage();
        // Answers that a command going ahead would use: Yes for the delete question, "wolf" as the
        // new name.
        prompts.answers.enqueue(int(QMessageBox::Yes));
        prompts.answers.enqueue(QStringLiteral("wolf"));
        QVERIFY(edit->isEnabled());
        edit->click();
        // No question was asked: the command was refused before it asked anything.
        QVERIFY(prompts.calls.isEmpty());
        QVERIFY(statusText(window).contains(QStringLiteral("wait")));
        // The classes are unchanged, and the first image's box is still a dog.
        QCOMPARE(access.project().dataset.classColors.keys(), (QStringList{"cat", "dog"}));
        QCOMPARE(access.project().dataset.images.at(0).labels.at(0).className, QStringLiteral("dog"));
        // Unused answers are dropped, so they cannot be taken by the next command.
        prompts.answers.clear();
    }
    // The run changes the project as it goes: the project is saved when it
    // has ended, or stopped.
    QVERIFY(!window.toolBarWidget()->button(ToolBar::SaveProject)->isEnabled());

    // Quit: the run first, then the unsaved work, which holds what the run
    // added so far. The question waits for the user while the run finishes
    // its other pictures and the window goes on (as a real dialog's own event
    // loop does): what they bring must not come in behind the question's
    // back.
    QuitWhileRunFinishes asking(secondPicture, pictureThreadEnded);
    // Installed for the rest of the test, in place of the fixture's prompts.
    const QmTest::PromptsOverride installed(&asking);
    // Yes stops the run and quits; Save then writes the unsaved work.
    asking.answers.enqueue(int(QMessageBox::Yes));
    asking.answers.enqueue(int(QMessageBox::Save));
    // The close goes ahead once both questions are answered.
    QVERIFY(window.close());
    // The worker's thread had ended before the question returned.
    QVERIFY(asking.runEnded);
    QCOMPARE(asking.calls.size(), 2);
    QCOMPARE(asking.calls.at(0).title, QStringLiteral("Quit"));
    // The counts are read while the second picture is still blocked: one image done and one
    // annotation added.
    QCOMPARE(asking.calls.at(0).text,
             QStringLiteral("An AI run is still going: 1 of 3 image(s) done, 1 annotation(s) added.\n"
                            "Stop it and quit? The annotations added so far stay in the project."));
    QCOMPARE(asking.calls.at(1).title, QStringLiteral("Unsaved Changes"));
    // Read back from disk to see what the save actually wrote.
    Project saved;
    QVERIFY(loadProjectFile(saved, path));
    // Only the first picture's dog is saved. The results the worker produced after the question
    // came in during that question and were not applied.
    QCOMPARE(saved.dataset.images.at(0).labels.size(), 1);
    QCOMPARE(saved.dataset.images.at(1).labels.size(), 0);
    QCOMPARE(saved.dataset.images.at(2).labels.size(), 0);
    QVERIFY(saved.dataset.classColors.contains(QStringLiteral("dog")));

    // The run stopped there: what it found after is not applied.
    QTRY_VERIFY(summary.has_value());
    // The run was stopped by the quit.
    QVERIFY(summary->cancelled);
    // Nothing the run produced after the stop reached the project.
    QCOMPARE(access.project().dataset.images.at(1).labels.size(), 0);
    // The save cleared the modified flag.
    QVERIFY(!window.isModified());
}

// A refused command's word stays on the status bar long enough to be read:
// the running job's progress texts wait for it.
void TestMainWindow::refusalIsReadBeforeProgressGoesOn()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A job of the Reads kind, with a known total of 40.
    access.startJob(MainWindow::JobKind::Reads);
    // A known total, so the bar counts without bouncing.
    window.beginProgress(40);
    window.applyProgress(MainWindow::ProgressKind::DatasetImport, 3, 40);
    QCOMPARE(statusText(window), QStringLiteral("Importing 3 / 40…"));

    // Refused because the job is running; the refusal replaces the progress text.
    window.onNewProject();
    const QString refusal = statusText(window);
    QCOMPARE(refusal, QStringLiteral("Please wait until the current operation has finished."));
    // Measures how long the refusal stays shown.
    QElapsedTimer shown;
    shown.start();
    // The next post moves the bar to 4 but leaves the refusal on the status bar.
    window.applyProgress(MainWindow::ProgressKind::DatasetImport, 4, 40);
    QCOMPARE(statusText(window), refusal);
    // The bar keeps moving while its text waits.
    QCOMPARE(window.progressBarWidget()->value(), 4);
    // Then the progress goes on where it is.
    window.applyProgress(MainWindow::ProgressKind::DatasetImport, 5, 40);
    // The waiting text comes back with the newest count, 5 of 40, once the refusal has had its
    // time.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Importing 5 / 40…"), QmTest::patienceMs);
    // The refusal stayed for at least 2.5 seconds; the message prints the time actually measured.
    QVERIFY2(shown.elapsed() >= 2500, qPrintable(QString::number(shown.elapsed())));
    access.finishJob();
}

void TestMainWindow::fileCommandsAreUsable()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ToolBar *bar = window.toolBarWidget();
    // Every file command is built: with a project open, and after a job ended,
    // none of their buttons is left disabled.
    access.project().projectType = QStringLiteral("object_detection");
    access.projectPath() = QStringLiteral("/p/x.qmk");
    access.updateTitle();
    access.refreshUi();
    // A job started and ended, so the buttons have been disabled and enabled again once.
    access.startJob();
    access.finishJob();
    // Twelve buttons: the file, import and export commands, plus Settings and Help.
    for (ToolBar::Button built : {ToolBar::NewProject, ToolBar::OpenProject, ToolBar::SaveProject, ToolBar::CloseProject,
                                  ToolBar::ImportVideo, ToolBar::ImportImages, ToolBar::ImportDataset,
                                  ToolBar::ImportPackage, ToolBar::ExportPackage, ToolBar::ExportDataset,
                                  ToolBar::Settings, ToolBar::Help})
        QVERIFY(bar->button(built)->isEnabled());
    // The image list's add button is enabled again too.
    QVERIFY(window.imageList()->addButton()->isEnabled());
}

void TestMainWindow::titleFollowsTheProject_data()
{
    // The project's parts, followed by the title, whether the project counts as open, and the name
    // the top bar shows.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("shownName");
    // Nothing set: the title says Untitled, and the project is not open.
    QTest::newRow("nothing") << "" << "" << "" << 0 << "Quillmark 1.2.0  |  Untitled" << false << "";
    // A name alone does not open a project, but it goes into the title.
    QTest::newRow("name alone") << "Cats" << "" << "" << 0 << "Quillmark 1.2.0  |  Cats" << false << "Cats";
    // A type alone opens the project, though there is no name to show.
    QTest::newRow("type alone") << "" << "pose" << "" << 0 << "Quillmark 1.2.0  |  Untitled" << true << "";
    // Images alone also open it.
    QTest::newRow("images alone") << "" << "" << "" << 2 << "Quillmark 1.2.0  |  Untitled" << true << "";
    // With no name, the file's name follows the dash in the title. The top bar drops only the last
    // suffix, so "cats.v2.qmk" shows as "cats.v2".
    QTest::newRow("from a file") << "" << "" << "/data/cats.v2.qmk" << 0
                                 << "Quillmark 1.2.0  |  Untitled \u2014 cats.v2.qmk" << true << "cats.v2";
    // A name containing "%1" is shown unchanged, so the name is not run through any argument
    // substitution.
    QTest::newRow("named, from a file") << "Zoo %1" << "classification" << "/data/z.qmk" << 1
                                        << "Quillmark 1.2.0  |  Zoo %1 \u2014 z.qmk" << true << "Zoo %1";
}

void TestMainWindow::titleFollowsTheProject()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(int, images);
    QFETCH(QString, title);
    QFETCH(bool, open);
    QFETCH(QString, shownName);

    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().name = name;
    access.project().projectType = type;
    access.projectPath() = path;
    // Paths that do not exist are enough, since nothing here loads the images.
    for (int i = 0; i < images; ++i)
        access.project().dataset.addImage(imageEntry(QStringLiteral("/nowhere/%1.png").arg(i), 10, 10));
    // Every check below reads state that this one call derives.
    access.updateTitle();

    QCOMPARE(window.windowTitle(), title);
    // Save is enabled exactly when the project counts as open.
    QCOMPARE(window.toolBarWidget()->button(ToolBar::SaveProject)->isEnabled(), open);
    // The top bar names an open project: its name, else the file's name without
    // its ".qmk"; nothing at all when there is no name to show.
    QLabel *nameLabel = window.topBarWidget()->projectNameLabel();
    // The name label shows only for an open project that has a name to show.
    QCOMPARE(nameLabel->isVisibleTo(window.topBarWidget()), open && !shownName.isEmpty());
    if (nameLabel->isVisibleTo(window.topBarWidget()))
        QCOMPARE(nameLabel->text(), shownName);
    // The class list allows several selections only in classification projects.
    QCOMPARE(window.annotations()->isMultiSelect(), type == QLatin1String("classification"));
}

void TestMainWindow::statisticsTellAnEmptyProjectFromNone_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    // A frame count of 0 means no video is added.
    QTest::addColumn<int>("videoFrames"); // 0: no video
    QTest::addColumn<QString>("expected");
    // The zeros an open project shows with no images.
    const QString zeros =
        QStringLiteral("<b>0</b> images &nbsp;·&nbsp; <b>0%</b> labeled &nbsp;·&nbsp; <b>0</b> annotations<br>");
    // No type and no path: nothing is open.
    QTest::newRow("no project") << "" << "" << 0 << "No project open.";
    // A type alone opens the project, which then shows its zeros.
    QTest::newRow("new detection project, empty") << "detection" << "" << 0 << zeros;
    // A path alone also counts as an open project.
    QTest::newRow("saved project, empty") << "" << "/data/empty.qmk" << 0 << zeros;
    // With a video the statistics count frames instead of images: 0 of 120 frames annotated.
    QTest::newRow("a video and no images")
        << "detection" << "" << 120
        << "<b>0</b> annotations<br><b>1</b> video &nbsp;·&nbsp; <b>0</b> / <b>120</b> frames annotated<br>";
}

// The statistics panel says "No project open." only when none is: an open
// project without images shows its zeros, also after the window refreshes
// (which empties the annotation list when there is no picture to show).
void TestMainWindow::statisticsTellAnEmptyProjectFromNone()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(int, videoFrames);
    QFETCH(QString, expected);

    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().projectType = type;
    access.projectPath() = path;
    // The video entry is added without any file behind it, since only its frame count is read.
    if (videoFrames > 0) {
        VideoEntry video;
        video.filePath = QStringLiteral("/nowhere/clip.mp4");
        video.frameCount = videoFrames;
        access.project().dataset.addVideo(video);
    }
    // Shown first, so the refresh runs with a visible window.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    access.updateTitle();
    // The refresh after the title update, which decides whether a project counts as open.
    access.refreshUi();
    QCOMPARE(window.annotations()->statsLabel()->text(), expected);

    // Closing the project: nothing is open any more.
    access.project() = Project();
    // The path is cleared too; a path alone would keep the project open.
    access.projectPath().clear();
    access.updateTitle();
    access.refreshUi();
    // Only now does the panel say that nothing is open.
    QCOMPARE(window.annotations()->statsLabel()->text(), QStringLiteral("No project open."));
}

void TestMainWindow::statsToggleAndZoomLabel()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // 2000 x 1000 is larger than the canvas area, so fit and 100% differ.
    ImageEntry entry = memoryImage(QStringLiteral("mem.png"), 2000, 1000, Qt::darkGray, {box({0, 0, 10, 10})});
    access.project().dataset.addImage(entry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The refresh loads the picture and shows the overlay.
    access.refreshUi();
    QVERIFY(window.statsOverlayWidget()->isVisible());

    // Turning the toggle off hides the overlay.
    window.statsToggle()->click();
    QVERIFY(!window.statsOverlayWidget()->isVisible());
    // A statistics refresh does not bring the overlay back while the toggle is off.
    access.refreshStats();
    QVERIFY(!window.statsOverlayWidget()->isVisible());
    window.statsToggle()->click();
    QVERIFY(window.statsOverlayWidget()->isVisible());

    // Actual size shows as 100%.
    window.labelCanvas()->zoomActualSize();
    QCOMPARE(window.zoomLabelWidget()->text(), QStringLiteral("100%"));
    window.labelCanvas()->fitToWindow();
    // The label is the rounded percentage: a scale of 0.4567 would read "46%".
    QCOMPARE(window.zoomLabelWidget()->text(),
             QStringLiteral("%1%").arg(qRound(window.labelCanvas()->viewScale() * 100)));
}

// The arrow keys choose the drawing class in the class list: the class shown
// current is the class of the next shape.
void TestMainWindow::classChosenWithTheArrowsIsTheDrawingClass()
{
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showProject(window, dir, QStringLiteral("segmentation")));
    MainWindowTestAccess access(window);
    // Added after showProject, then refreshed, so the class list shows them.
    for (const char *name : {"dining table", "dog", "donut", "eel"})
        access.project().dataset.addClass(QString::fromLatin1(name), QColor());
    access.refreshUi();
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::Polygon));
    QListWidget *classes = window.annotations()->classListWidget();
    // Row 0 is cat, the class the Home key reaches below, so the added classes start at row 1.
    QCOMPARE(classes->item(1)->text(), QStringLiteral("dining table"));

    // Clicking the row's centre gives both the selection and the focus to the class list.
    const QRect first = classes->visualItemRect(classes->item(1));
    // The click goes to the viewport, where item views take their mouse events.
    QTest::mouseClick(classes->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QCOMPARE(QApplication::focusWidget(), classes);
    // Two steps down from "dining table": dog, then donut.
    QTest::keyClick(classes, Qt::Key_Down);
    QTest::keyClick(classes, Qt::Key_Down);
    QCOMPARE(classes->currentItem()->text(), QStringLiteral("donut"));
    // The arrow keys move the selection along with the current item, so exactly one class is
    // selected.
    QCOMPARE(classes->selectedItems().size(), 1);
    QCOMPARE(classes->selectedItems().at(0)->text(), QStringLiteral("donut"));

    // A polygon of three clicks, closed with a right click.
    for (const QPointF p : {QPointF(40, 40), QPointF(200, 50), QPointF(120, 200)})
        clickAt(canvas, p);
    // A right click closes the polygon of three points.
    clickAt(canvas, QPointF(120, 200), Qt::RightButton);
    // Read from the project, not the canvas.
    const QList<Annotation> labels = access.project().dataset.imageById(0)->labels;
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).kind, int(Polygon));
    // The shape takes the class the arrows chose.
    QCOMPARE(labels.at(0).className, QStringLiteral("donut"));

    // Home and type-ahead move it the same way (letters that are no tool key).
    classes->setFocus();
    // Home jumps to the first class, and the canvas follows at once.
    QTest::keyClick(classes, Qt::Key_Home);
    QCOMPARE(canvas->currentClassName(), QStringLiteral("cat"));
    // Typing moves to the class that starts with those letters; eel is the only one starting with
    // e.
    QTest::keyClicks(classes, QStringLiteral("ee"));
    QCOMPARE(classes->currentItem()->text(), QStringLiteral("eel"));
    QCOMPARE(canvas->currentClassName(), QStringLiteral("eel"));
}

// Tab moves on from the Comments box, and Shift+Tab back into it; neither
// leaves a tab in the text, which stays whatever is shown.
void TestMainWindow::tabLeavesTheCommentsBox()
{
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection"), 2));
    // Found by its object name inside the annotation panel.
    auto *comments = window.annotations()->findChild<QTextEdit *>(QStringLiteral("commentsBox"));
    QVERIFY(comments);
    QTest::mouseClick(comments->viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), comments);
    QTest::keyClicks(comments, QStringLiteral("check the left car"));
    // Tab must move the focus on and insert nothing.
    QTest::keyClick(comments, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != comments);
    // The text is unchanged, so no tab character was added.
    QCOMPARE(comments->toPlainText(), QStringLiteral("check the left car"));
    // Sent to whichever widget has the focus now, so Shift+Tab comes back to the box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), comments);
    // Shift+Tab from the box moves the focus back out of it.
    QTest::keyClick(comments, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != comments);
    QCOMPARE(comments->toPlainText(), QStringLiteral("check the left car"));

    // The box belongs to no picture: its text stays when another picture and
    // another project are shown (as the README says).
    MainWindowTestAccess access(window);
    // Another picture is shown, and then the project is emptied.
    access.selectImage(1);
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 1);
    // An empty project and a refresh leave the box's text as it was.
    access.project() = Project();
    access.refreshUi();
    QCOMPARE(comments->toPlainText(), QStringLiteral("check the left car"));
}

// A user without a mouse exports: in the export dialog Tab reaches the
// format cards, the arrows move along them, and the output folder is typed;
// Return exports. The file written is a COCO dataset.
void TestMainWindow::exportDialogDrivenByKeysAlone_data()
{
    QTest::addColumn<int>("tabStops");
    // Under this setting, Tab stops at every control, buttons included.
    QTest::newRow("tab stops at every control") << int(Qt::TabFocusAllControls);
    // Here Tab stops only at text fields and lists, so the format cards must still be reachable by
    // Tab.
    QTest::newRow("tab stops at text and lists") << int(Qt::TabFocusTextControls);
}

void TestMainWindow::exportDialogDrivenByKeysAlone()
{
    QFETCH(int, tabStops);
    // The focus setting is global to the application, so it is saved here and put back by the
    // guard, whatever way the test ends.
    QStyleHints *hints = QGuiApplication::styleHints();
    const Qt::TabFocusBehavior before = hints->tabFocusBehavior();
    hints->setTabFocusBehavior(Qt::TabFocusBehavior(tabStops));
    const auto restore = qScopeGuard([&] { hints->setTabFocusBehavior(before); });
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    // A 320 x 240 street picture with one car box, at x 20, y 30, size 100 x 50.
    access.project().dataset.addImage(imageEntry(writeImage(QDir(dir.path()), QStringLiteral("street.png"), 320, 240, Qt::gray),
                                                 320, 240, {box({20, 30, 100, 50}, QStringLiteral("car"))}));
    // Shown as an object detection project, which has the street picture along with its own.
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    // A folder name with a space, typed in full into the output field.
    const QString output = dir.filePath(QStringLiteral("coco out"));

    QStringList steps;
    // The whole dialog is driven from inside this handler; steps records which card has the focus
    // after each key.
    onNextModal([&](QWidget *dialog) {
        // Whatever happens, the dialog does not stay open.
        const auto closeLeftOpen = qScopeGuard([dialog] {
            // Rejecting any dialog still open ends the modal, so onExportDataset returns even when
            // a step fails.
            if (dialog->isVisible())
                static_cast<QDialog *>(dialog)->reject();
        });
        // The dialog must be the active window before its keys count; if it never becomes active,
        // the handler returns and steps stays short.
        dialog->activateWindow();
        if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
            return;
        const auto focused = [] { return QApplication::focusWidget(); };
        // Keys go to the focused widget, or to the dialog when nothing has the focus.
        const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(focused() ? focused() : dialog, Qt::Key(key), modifiers);
        };
        // The focused widget, but only when it is a format card.
        const auto card = [&] {
            auto *button = qobject_cast<QToolButton *>(focused());
            return button && button->objectName() == QLatin1String("exportFormatCard") ? button : nullptr;
        };
        // At most 40 Tabs to reach a card; this bound keeps a missing card from looping forever.
        for (int i = 0; i < 40 && !card(); ++i)
            press(Qt::Key_Tab);
        // Without a card the handler gives up, and the comparison of steps fails.
        if (!card())
            return;
        // The first card reached is COCO.
        steps << card()->toolTip();
        // Right moves the focus to the next card.
        press(Qt::Key_Right);  // to LabelMe, and back
        steps << (card() ? card()->toolTip() : QString());
        // Left returns to COCO, and Space checks it.
        press(Qt::Key_Left);
        press(Qt::Key_Space);
        steps << (card() && card()->isChecked() ? card()->toolTip() : QString());
        // Tab on to the output folder field, again at most 40 times.
        for (int i = 0; i < 40 && !qobject_cast<QLineEdit *>(focused()); ++i)
            press(Qt::Key_Tab);
        if (!qobject_cast<QLineEdit *>(focused()))
            return;
        // Typed key by key into the focused field.
        QTest::keyClicks(focused(), output);
        // Return presses the dialog's default button and starts the export.
        press(Qt::Key_Return);
    });
    // Returns once the modal ends; the export itself runs as a job.
    window.onExportDataset();
    // COCO, then LabelMe after Right, then COCO checked after Left and Space.
    QCOMPARE(steps, (QStringList{"COCO", "LabelMe", "COCO"}));
    // Waits for the export job to end.
    QTRY_VERIFY(!window.isJobRunning());
    QVERIFY2(statusText(window).startsWith(QStringLiteral("Exported")), qPrintable(statusText(window)));

    // Read as a COCO reader reads it: one image, one box of the category "car".
    QStringList files;
    // Searches the output folder and its subfolders for the JSON files.
    QDirIterator it(output, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Exactly one JSON file is written.
    QCOMPARE(files.size(), 1);
    QFile file(files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject coco = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray images = coco.value(QStringLiteral("images")).toArray();
    const QJsonArray annotations = coco.value(QStringLiteral("annotations")).toArray();
    const QJsonArray categories = coco.value(QStringLiteral("categories")).toArray();
    QCOMPARE(images.size(), 2);  // the project's own gray picture and the street
    QCOMPARE(annotations.size(), 1);
    const QJsonObject annotation = annotations.at(0).toObject();
    // The COCO box is x, y, width, height, the same numbers as the car box: 20, 30, 100, 50.
    QCOMPARE(annotation.value(QStringLiteral("bbox")).toArray(), (QJsonArray{20, 30, 100, 50}));
    QString category;
    // The annotation points to its category by id, and the name is found through that id.
    for (const QJsonValue &c : categories) {
        if (c.toObject().value(QStringLiteral("id")) == annotation.value(QStringLiteral("category_id")))
            category = c.toObject().value(QStringLiteral("name")).toString();
    }
    QCOMPARE(category, QStringLiteral("car"));
}

// Message boxes show markup as markup where they are written in it (the class
// gate) and text as typed where they carry plain text, such as a user's names.
void TestMainWindow::messageBoxesShowTheirTextAsWritten()
{
    // Whether a label draws `<b>` as bold rather than as the letters.
    const auto readsMarkup = [](const QLabel *label) {
        // AutoText decides per text: it renders markup only when the text looks like rich text.
        return label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    };
    // A prompt object that looks at each message box before answering.
    class MarkupCheck : public QmTest::ScriptedPrompts {
    public:
        std::function<bool(const QLabel *)> readsMarkup;
        QStringList literalTags;
        // Collects the text of each label that contains `<b>` but would draw it as plain letters.
        QAbstractButton *execMessageBox(QMessageBox &box) override
        {
            for (const QLabel *label : box.findChildren<QLabel *>()) {
                if (label->text().contains(QStringLiteral("<b>")) && !readsMarkup(label))
                    literalTags << label->text();
            }
            // Then answers as the scripted base does.
            return ScriptedPrompts::execMessageBox(box);
        }
    } gatePrompts;
    // The same markup rule as the platform check below.
    gatePrompts.readsMarkup = readsMarkup;
    // Installed for this scope in place of the fixture's prompts.
    QmTest::PromptsOverride guard(&gatePrompts);
    MainWindow window;
    MainWindowTestAccess access(window);
    // With no path, the class gate asks for the project to be saved first.
    window.onClassRequired();
    access.projectPath() = QStringLiteral("/p/x.qmk");
    // With a path, it asks for a project type.
    window.onClassRequired();
    QCOMPARE(gatePrompts.calls.size(), 2);
    QCOMPARE(gatePrompts.calls.at(0).title, QStringLiteral("Save Project First"));
    QCOMPARE(gatePrompts.calls.at(1).title, QStringLiteral("Select Project Type"));
    QVERIFY2(gatePrompts.literalTags.isEmpty(), qPrintable(gatePrompts.literalTags.join(QStringLiteral(" | "))));

    // The platform's boxes: a class named with markup reads as typed.
    Prompts::setOverride(nullptr);
    // A class name that contains tags must be shown as typed.
    const QString name = QStringLiteral("Class \"<b>cat</b>\" already exists.");
    QStringList shown;
    // Collects each label that shows the name unchanged and does not read it as markup.
    onNextModal([&](QWidget *modal) {
        for (const QLabel *label : modal->findChildren<QLabel *>()) {
            if (label->text() == name && !readsMarkup(label))
                shown << label->text();
        }
        // Accepting ends the modal, so the information call returns.
        static_cast<QDialog *>(modal)->accept();
    });
    // With the override removed, the platform's own box shows the text.
    Prompts::current().information(&window, QStringLiteral("Add Class"), name);
    // Exactly one label shows the name as typed.
    QCOMPARE(shown, QStringList{name});
}

// An imported dataset that tells no project type: the message says so rather
// than naming an empty type.
void TestMainWindow::importWithoutATypeSaysSo()
{
    QTemporaryDir dir;
    QDir folder(dir.path());
    // A YOLO layout: an images folder and a labels folder.
    QVERIFY(folder.mkpath(QStringLiteral("yolo/images")) && folder.mkpath(QStringLiteral("yolo/labels")));
    writeImage(QDir(folder.filePath(QStringLiteral("yolo/images"))), QStringLiteral("a.png"), 64, 48, Qt::gray);
    // An empty label file: the image carries no boxes.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("yolo/labels/a.txt")), QByteArray()));
    // The classes file names one class, car.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("yolo/classes.txt")), QByteArrayLiteral("car\n")));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The folder path is the answer to the prompt that asks for the dataset folder.
    prompts.answers.enqueue(folder.filePath(QStringLiteral("yolo")));
    bool chosen = false;
    // The format chooser is modal and blocks onImportDataset, so a timer polls every 5
    // milliseconds for it.
    QTimer poll;
    poll.setInterval(5);
    // Waits for a modal with a list, picks the row whose user data is "YOLO", and accepts the
    // dialog.
    connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *list = modal ? modal->findChild<QListWidget *>() : nullptr;
        if (!list)
            return;
        poll.stop();
        // Every row is checked; the one marked YOLO becomes current.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == QLatin1String("YOLO"))
                list->setCurrentRow(row);
        }
        // Marks that the chooser was handled, for the wait below.
        chosen = true;
        static_cast<QDialog *>(modal)->accept();
    });
    // Started before the import, so it runs inside the chooser's modal loop.
    poll.start();
    // Returns after the chooser; the import itself runs as a job.
    window.onImportDataset();
    // Waits both for the chooser to have been handled and for the import job to end.
    QVERIFY(QTest::qWaitFor([&] { return chosen && !window.isJobRunning(); }, QmTest::patienceMs));
    QVERIFY(window.currentProject().projectType.isEmpty());
    QCOMPARE(window.currentProject().dataset.images.size(), 1);
    // The status tells the user to choose a type, rather than naming an empty one.
    QCOMPARE(statusText(window), QStringLiteral("Imported 1 images, 0 classes \u2014 no project type detected; choose "
                                                "one with \"Set Type \u25BE\"."));
}

QM_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

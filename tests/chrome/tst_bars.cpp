// The side tool bar with its tool table, the tool bar and the top bar.

#include "QmTest.h"

#include "chrome/HintBubble.h"
#include "chrome/IconHelpers.h"
#include "chrome/SideToolBar.h"
#include "chrome/ToolBar.h"
#include "chrome/ToolTable.h"
#include "chrome/TopBar.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsColorizeEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>

using namespace Quillmark;

// Qt Test cases for the side tool bar, the tool table it is built from, the main tool bar and the
// top bar. Each slot builds its own bar, drives it through its public setters, clicks or raw mouse
// events, and then checks enabled states, tooltips, emitted signals, icon pixels and window
// geometry. The helpers in the anonymous namespace list a side bar's enabled buttons, find visible
// hint bubbles among the top-level widgets, read a bubble's label texts and sample an icon's
// colour. init registers the enum metatypes that QSignalSpy records, and cleanup deletes any
// bubbles still showing so the next slot's bubble count starts from zero. Data-driven checks pair
// a _data slot with a slot of the same name that fetches its columns.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Walks button indices 0 to 7 in ascending order, so the result lines up with the ascending
// expected lists in the data table and QCOMPARE can compare whole lists. It relies on eight
// buttons, which matches the eight table rows that toolTableRows checks.
QList<int> enabledTools(const SideToolBar &bar)
{
    QList<int> tools;
    for (int t = 0; t < 8; ++t) {
        if (bar.button(t)->isEnabled())
            tools.append(t);
    }
    return tools;
}

// Only visible bubbles count, so a bubble that has closed but still exists as a top-level widget
// is left out of every count.
QList<HintBubble *> openBubbles()
{
    QList<HintBubble *> bubbles;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *bubble = dynamic_cast<HintBubble *>(w); bubble && bubble->isVisible())
            bubbles.append(bubble);
    }
    return bubbles;
}

// Gathers the text of every QLabel under the bubble in findChildren order; the tests expect two
// entries, the message and then a shortcut or badge text.
QStringList bubbleTexts(HintBubble *bubble)
{
    QStringList texts;
    for (QLabel *label : bubble->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Renders the icon at 18x18 with a device pixel ratio of 1.0 in the given mode and state, then
// scans rows from the top and returns the first fully opaque pixel. If no pixel is opaque, it
// returns an invalid QColor, and that compares unequal to any expected colour.
QColor normalIconCentre(const QPushButton *button, QIcon::Mode mode = QIcon::Normal,
                        QIcon::State state = QIcon::Off)
{
    const QImage image = button->icon().pixmap(QSize(18, 18), 1.0, mode, state).toImage();
    // The centre of an icon may be empty; take the first opaque pixel instead.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
        }
    }
    return {};
}

} // namespace

class TestBars : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void toolTableRows();
    void sideToolBarPerProjectType_data();
    void sideToolBarPerProjectType();
    void sideToolBarSilentSetToolAndRepeatedClick();
    void sideToolBarEmptyTypeDisablesAll();
    void sideToolBarIconsFollowTheme();
    void toolBarButtonsEmitTheirSignals();
    void toolBarProjectAndPlaybackStates();
    void toolBarWaitsForAJob();
    void toolBarThemeCombo();
    void toolBarSavePulse();
    void topBarBadge_data();
    void topBarBadge();
    void topBarVisibilityAndSignals();
    void topBarTypePulseNeedsVisibleBadge();
    void topBarMaximizeAndDrag();
    void barButtonsShowTheHoverTint();
};

// Runs before each slot; registering these names lets QSignalSpy store Tool and Theme::Mode
// arguments, and lets value<T>() read them back.
void TestBars::init()
{
    qRegisterMetaType<Quillmark::Tool>("Quillmark::Tool");
    qRegisterMetaType<Quillmark::Theme::Mode>("Quillmark::Theme::Mode");
}

// Deletes bubbles left open by a slot; toolBarSavePulse and topBarTypePulseNeedsVisibleBadge open
// them, and later counts would include them otherwise.
void TestBars::cleanup()
{
    for (HintBubble *bubble : openBubbles())
        delete bubble;
}

// Row i of toolTable describes tool i, and exactly one row, index 5, has a separator before it.
void TestBars::toolTableRows()
{
    QCOMPARE(int(toolTable.size()), 8);
    for (size_t i = 0; i < toolTable.size(); ++i)
        QCOMPARE(int(toolTable[i].tool), int(i));
    QCOMPARE(QString::fromUtf8(toolTable[3].toolTip), QStringLiteral("Keypoint (O)"));
    QVERIFY(toolTable[5].separatorBefore);
    int separators = 0;
    for (const auto &row : toolTable)
        separators += row.separatorBefore ? 1 : 0;
    QCOMPARE(separators, 1);
}

// Columns: the project type, the tool chosen before the type is set, the expected enabled indices,
// and whether the bar must fall back to Select. For example, "segmentation" with BBox (1) current:
// 1 is not in {0, 2, 5}, so the bar falls back; "semantic" with 2 current keeps it.
void TestBars::sideToolBarPerProjectType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("currentBefore");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<bool>("fallsBack");
    QTest::newRow("detection keeps bbox") << "object_detection" << 1 << QList<int>{0, 1, 5} << false;
    QTest::newRow("segmentation drops bbox") << "segmentation" << 1 << QList<int>{0, 2, 5} << true;
    QTest::newRow("semantic") << "semantic_segmentation" << 2 << QList<int>{0, 2, 5} << false;
    QTest::newRow("pose drops polygon") << "pose" << 2 << QList<int>{0, 3, 6} << true;
    QTest::newRow("pose keeps keypoint") << "pose" << 3 << QList<int>{0, 3, 6} << false;
    QTest::newRow("face") << "face" << 3 << QList<int>{0, 1, 3, 7} << false;
    QTest::newRow("classification only select") << "classification" << 4 << QList<int>{0} << true;
    // A type the bar does not know enables all eight tools, so tool 6 stays current.
    QTest::newRow("unknown type allows all") << "panorama" << 6 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << false;
}

void TestBars::sideToolBarPerProjectType()
{
    QFETCH(QString, type);
    QFETCH(int, currentBefore);
    QFETCH(QList<int>, enabled);
    QFETCH(bool, fallsBack);

    SideToolBar bar;
    // The tool is set before the spy exists, so the spy only counts signals caused by
    // setProjectType.
    bar.setTool(currentBefore);
    QSignalSpy spy(&bar, &SideToolBar::toolChanged);
    bar.setProjectType(type);

    QCOMPARE(enabledTools(bar), enabled);
    // An enabled button carries its table tooltip; a disabled one has an empty tooltip.
    for (int t = 0; t < 8; ++t) {
        const bool on = enabled.contains(t);
        QCOMPARE(bar.button(t)->toolTip(), on ? QString::fromUtf8(toolTable[size_t(t)].toolTip) : QString());
    }
    // A fallback emits exactly one toolChanged carrying Select and checks button 0. Without a
    // fallback, nothing is emitted and the earlier tool stays.
    if (fallsBack) {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Tool>(), Tool::Select);
        QCOMPARE(bar.tool(), 0);
        QVERIFY(bar.button(0)->isChecked());
    } else {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(bar.tool(), currentBefore);
    }
}

// setTool checks a button without emitting, while each click emits. Clicking the already checked
// button 1 a second time still gives a second signal.
void TestBars::sideToolBarSilentSetToolAndRepeatedClick()
{
    SideToolBar bar;
    QVERIFY(bar.button(0)->isChecked());
    QSignalSpy spy(&bar, &SideToolBar::toolChanged);
    bar.setTool(3);
    QVERIFY(bar.button(3)->isChecked());
    QCOMPARE(spy.count(), 0);

    bar.button(1)->click();
    bar.button(1)->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<Tool>(), Tool::BBox);
    QCOMPARE(bar.tool(), 1);

    bar.setTool(42);  // no such button: only remembered
    QCOMPARE(bar.tool(), 42);
    // After an out-of-range setTool, tool() reports 42 while button 1 stays checked, so the two
    // can differ.
    QVERIFY(bar.button(1)->isChecked());
}

// An empty type disables every button and clears the tooltips. Unlike the fallback case, it emits
// nothing and leaves tool 2 checked.
void TestBars::sideToolBarEmptyTypeDisablesAll()
{
    SideToolBar bar;
    bar.setTool(2);
    QSignalSpy spy(&bar, &SideToolBar::toolChanged);
    bar.setProjectType(QString());
    QVERIFY(enabledTools(bar).isEmpty());
    QVERIFY(bar.button(5)->toolTip().isEmpty());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(bar.tool(), 2);
    QVERIFY(bar.button(2)->isChecked());
}

// Expected colours line up by index with modes. The false, true, false order checks that switching
// back to light restores the light colours, not only the first render.
void TestBars::sideToolBarIconsFollowTheme()
{
    // Per mode and state: normal, checked, hovered, hovered and checked, disabled.
    const QList<QPair<QIcon::Mode, QIcon::State>> modes = {
        {QIcon::Normal, QIcon::Off}, {QIcon::Normal, QIcon::On}, {QIcon::Active, QIcon::Off},
        {QIcon::Active, QIcon::On}, {QIcon::Disabled, QIcon::Off},
    };
    const QStringList light = {"#3a3a3a", "#000000", "#000000", "#000000", "#b0b0b0"};
    const QStringList dark = {"#f4f4f4", "#ffffff", "#ffffff", "#ffffff", "#747474"};
    SideToolBar bar;
    for (bool isDark : {false, true, false}) {
        bar.setDark(isDark);
        const QStringList &colours = isDark ? dark : light;
        for (int i = 0; i < modes.size(); ++i) {
            QCOMPARE(normalIconCentre(bar.button(1), modes.at(i).first, modes.at(i).second),
                     QColor(colours.at(i)));
        }
    }
}

// Each ToolBar::Button is paired with the old-style SIGNAL string of its click signal.
void TestBars::toolBarButtonsEmitTheirSignals()
{
    ToolBar bar;
    const QList<QPair<ToolBar::Button, const char *>> table = {
        {ToolBar::NewProject, SIGNAL(newProjectClicked())},
        {ToolBar::OpenProject, SIGNAL(openProjectClicked())},
        {ToolBar::SaveProject, SIGNAL(saveProjectClicked())},
        {ToolBar::CloseProject, SIGNAL(closeProjectClicked())},
        {ToolBar::ImportPackage, SIGNAL(importQuillPackageClicked())},
        {ToolBar::ExportPackage, SIGNAL(exportQuillPackageClicked())},
        {ToolBar::ImportImages, SIGNAL(importImagesClicked())},
        {ToolBar::ImportVideo, SIGNAL(importVideoClicked())},
        {ToolBar::ImportDataset, SIGNAL(importDatasetClicked())},
        {ToolBar::ExportDataset, SIGNAL(exportDatasetClicked())},
        {ToolBar::Undo, SIGNAL(undoClicked())},
        {ToolBar::Redo, SIGNAL(redoClicked())},
        {ToolBar::SkipPrevious, SIGNAL(skipPreviousClicked())},
        {ToolBar::Rewind, SIGNAL(rewindClicked())},
        {ToolBar::Prev, SIGNAL(prevClicked())},
        {ToolBar::Play, SIGNAL(playClicked())},
        {ToolBar::Next, SIGNAL(nextClicked())},
        {ToolBar::FastForward, SIGNAL(fastForwardClicked())},
        {ToolBar::SkipNext, SIGNAL(skipNextClicked())},
        {ToolBar::Settings, SIGNAL(settingsClicked())},
        {ToolBar::Help, SIGNAL(helpClicked())},
    };
    // The table must cover ButtonCount entries, so a button added to the enum cannot go untested.
    QCOMPARE(table.size(), int(ToolBar::ButtonCount));
    QList<QSignalSpy *> spies;
    for (const auto &[button, signal] : table)
        spies.append(new QSignalSpy(&bar, signal));
    // Buttons are clicked in table order. After click i, spies 0..i hold one signal each and the
    // later spies hold none, so each click fires its own signal and no other.
    for (int i = 0; i < table.size(); ++i) {
        QPushButton *b = bar.button(table.at(i).first);
        QVERIFY(b);
        QCOMPARE(b->objectName(), QStringLiteral("toolBarBtn"));
        QCOMPARE(b->size(), QSize(30, 30));
        QVERIFY2(!b->icon().isNull(), qPrintable(b->toolTip()));
        b->click();
        for (int j = 0; j < spies.size(); ++j)
            QCOMPARE(spies.at(j)->count(), j <= i ? 1 : 0);
    }
    qDeleteAll(spies);
    QCOMPARE(bar.button(ToolBar::NewProject)->toolTip(), QStringLiteral("New Project  (Ctrl+N)"));
    QCOMPARE(bar.button(ToolBar::Help)->toolTip(), QStringLiteral("Shortcuts Reference (F2)"));
    // The bar holds four frames named toolbarSeparator.
    QCOMPARE(bar.findChildren<QFrame *>(QStringLiteral("toolbarSeparator")).size(), 4);
}

// With no project open, only the six buttons in alwaysOn are enabled, while the theme combo stays
// enabled.
void TestBars::toolBarProjectAndPlaybackStates()
{
    ToolBar bar;
    bar.setProjectOpen(false);
    const QList<ToolBar::Button> alwaysOn = {ToolBar::NewProject, ToolBar::OpenProject, ToolBar::ImportPackage,
                                             ToolBar::ImportDataset, ToolBar::Settings, ToolBar::Help};
    for (int b = 0; b < ToolBar::ButtonCount; ++b) {
        const auto which = ToolBar::Button(b);
        QCOMPARE(bar.button(which)->isEnabled(), alwaysOn.contains(which));
    }
    QVERIFY(bar.themeCombo()->isEnabled());

    // Undo and Redo wait for something to undo or redo, and a project.
    bar.setPlaybackEnabled(false);
    // Opening the project enables everything except Undo and Redo; the playback buttons come on
    // here even though setPlaybackEnabled(false) was called while no project was open.
    bar.setProjectOpen(true);
    const auto isHistory = [](ToolBar::Button b) { return b == ToolBar::Undo || b == ToolBar::Redo; };
    for (int b = 0; b < ToolBar::ButtonCount; ++b)
        QCOMPARE(bar.button(ToolBar::Button(b))->isEnabled(), !isHistory(ToolBar::Button(b)));
    // Undo and Redo follow their own flags, but only while a project is open. History set while
    // the project is closed shows once it reopens, leaving all buttons enabled.
    bar.setHistoryAvailable(true, false);
    QVERIFY(bar.button(ToolBar::Undo)->isEnabled());
    QVERIFY(!bar.button(ToolBar::Redo)->isEnabled());
    bar.setProjectOpen(false);
    QVERIFY(!bar.button(ToolBar::Undo)->isEnabled());
    bar.setHistoryAvailable(true, true);
    QVERIFY(!bar.button(ToolBar::Redo)->isEnabled());
    bar.setProjectOpen(true);
    for (int b = 0; b < ToolBar::ButtonCount; ++b)
        QVERIFY(bar.button(ToolBar::Button(b))->isEnabled());

    // With a project open, disabling playback turns off only Rewind, Play and FastForward; the
    // skip and step buttons stay on.
    bar.setPlaybackEnabled(false);
    for (int b = 0; b < ToolBar::ButtonCount; ++b) {
        const auto which = ToolBar::Button(b);
        const bool playback = which == ToolBar::Rewind || which == ToolBar::Play || which == ToolBar::FastForward;
        QCOMPARE(bar.button(which)->isEnabled(), !playback);
    }
}

// While a job runs every control waits, Save too unless the job allows it;
// what changed meanwhile (history, playback) shows when the job ends.
void TestBars::toolBarWaitsForAJob()
{
    // Each pass builds a fresh bar, first without and then with saving allowed during the job.
    for (const bool saveAllowed : {false, true}) {
        ToolBar bar;
        bar.setProjectOpen(true);
        bar.setHistoryAvailable(false, false);
        // While busy, every button is off except SaveProject when saving is allowed, and the theme
        // combo is off too.
        bar.setBusy(true, saveAllowed);
        QVERIFY(bar.isBusy());
        for (int b = 0; b < ToolBar::ButtonCount; ++b) {
            const auto which = ToolBar::Button(b);
            QCOMPARE(bar.button(which)->isEnabled(), saveAllowed && which == ToolBar::SaveProject);
        }
        QVERIFY(!bar.themeCombo()->isEnabled());
        // History and playback changes made during the job are held back: Undo stays off until
        // setBusy(false).
        bar.setHistoryAvailable(true, false);
        bar.setPlaybackEnabled(false);
        QVERIFY(!bar.button(ToolBar::Undo)->isEnabled());

        // After the job, the held state applies: Undo on, Redo off from (true, false), and the
        // three playback buttons off.
        bar.setBusy(false);
        QVERIFY(!bar.isBusy());
        for (int b = 0; b < ToolBar::ButtonCount; ++b) {
            const auto which = ToolBar::Button(b);
            const bool off = which == ToolBar::Redo || which == ToolBar::Rewind || which == ToolBar::Play
                || which == ToolBar::FastForward;
            QCOMPARE(bar.button(which)->isEnabled(), !off);
        }
        QVERIFY(bar.themeCombo()->isEnabled());

        // With no project there is nothing to save, job or not.
        bar.setProjectOpen(false);
        // Even with saving allowed, Save stays disabled because no project is open.
        bar.setBusy(true, true);
        QVERIFY(!bar.button(ToolBar::SaveProject)->isEnabled());
    }
}

// The bar starts in the light theme, where the Undo icon's first opaque pixel is #3a3a3a.
void TestBars::toolBarThemeCombo()
{
    ToolBar bar;
    QSignalSpy spy(&bar, &ToolBar::themeChanged);
    const QColor lightIcon = normalIconCentre(bar.button(ToolBar::Undo));
    QCOMPARE(lightIcon, QColor(QStringLiteral("#3a3a3a")));

    // setTheme updates the combo and the icons without emitting themeChanged; only a user-level
    // change through the combo emits.
    bar.setTheme(Theme::Dark);
    QCOMPARE(bar.themeCombo()->currentText(), QStringLiteral("Dark"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(normalIconCentre(bar.button(ToolBar::Undo)), QColor(QStringLiteral("#f4f4f4")));

    // Index 0 of the combo is Light, and choosing it emits themeChanged once with Theme::Light.
    bar.themeCombo()->setCurrentIndex(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Theme::Mode>(), Theme::Light);

    bar.setTheme(Theme::Mode(5));  // no such item: the combo stays
    QCOMPARE(bar.themeCombo()->currentText(), QStringLiteral("Light"));
}

void TestBars::toolBarSavePulse()
{
    // The bar sits in a shown window, so mapToGlobal and the bubble's placement on screen use real
    // geometry.
    QWidget window;
    auto *bar = new ToolBar(&window);
    window.resize(1200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *save = bar->button(ToolBar::SaveProject);

    // A pulse installs a colorize effect on Save and opens one hint bubble with the message and
    // the shortcut.
    bar->pulseSaveButton();
    QVERIFY(qobject_cast<QGraphicsColorizeEffect *>(save->graphicsEffect()));
    QList<HintBubble *> bubbles = openBubbles();
    QCOMPARE(bubbles.size(), 1);
    QCOMPARE(bubbleTexts(bubbles.first()), (QStringList{"Save your project first", "Ctrl+S"}));
    // The save button sits near the screen's left edge: the bubble stays on
    // the screen and its arrow points at the button.
    const QPoint anchor = save->mapToGlobal(QPoint(save->width() / 2, save->height() + 3));
    QCOMPARE(bubbles.first()->y(), anchor.y());
    QCOMPARE(bubbles.first()->x() + bubbles.first()->arrowTipX(), anchor.x());
    QVERIFY(save->screen()->availableGeometry().contains(bubbles.first()->frameGeometry()));

    // A QPointer turns null when its object is deleted, which shows that a second pulse replaces
    // the effect instead of stacking it. The bubbles do stack, so two are open.
    QPointer<QGraphicsEffect> first = save->graphicsEffect();
    bar->pulseSaveButton();
    QVERIFY(first.isNull());  // the earlier pulse's effect was replaced and deleted
    QVERIFY(save->graphicsEffect());
    QCOMPARE(openBubbles().size(), 2);

    // Four pulses of 600 ms remove the effect; the bubbles close after ~3.8 s.
    QTRY_VERIFY_WITH_TIMEOUT(save->graphicsEffect() == nullptr, 2400 + QmTest::patienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(openBubbles().isEmpty(), 3800 + QmTest::patienceMs);
}

// Columns: the type key, the badge text, and the background and text colours expected in its
// stylesheet. An empty key asks the user to set a type, and an unknown key is shown as written in
// grey.
void TestBars::topBarBadge_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("color");
    QTest::newRow("no type") << "" << "Set Type ▾" << "#FEF9C3" << "#854D0E";
    QTest::newRow("detection") << "object_detection" << "Object Detection ▾" << "#DBEAFE" << "#1D4ED8";
    QTest::newRow("instance") << "segmentation" << "Instance Segm. ▾" << "#DCFCE7" << "#15803D";
    QTest::newRow("pose") << "pose" << "Pose Estimation ▾" << "#EDE9FE" << "#6D28D9";
    QTest::newRow("semantic") << "semantic_segmentation" << "Semantic Segm. ▾" << "#FCE7F3" << "#BE185D";
    QTest::newRow("face") << "face" << "Face Detection ▾" << "#FFEDD5" << "#C2410C";
    QTest::newRow("classification") << "classification" << "Classification ▾" << "#CFFAFE" << "#0E7490";
    QTest::newRow("unknown key") << "panorama" << "panorama ▾" << "#F0F0F0" << "#444444";
}

void TestBars::topBarBadge()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QString, background);
    QFETCH(QString, color);
    TopBar bar;
    // The badge only shows with a project, so one is set before the type.
    bar.setHasProject(true);
    bar.setProjectName(QStringLiteral("Birds"));
    bar.setProjectType(type);
    QCOMPARE(bar.typeBadge()->text(), text);
    QVERIFY(!bar.typeBadge()->isHidden());
    const QString style = bar.typeBadge()->styleSheet();
    // Colours are matched as substrings of the stylesheet, including the trailing semicolon.
    QVERIFY(style.contains(QStringLiteral("background: %1;").arg(background)));
    QVERIFY(style.contains(QStringLiteral("color: %1;").arg(color)));
}

void TestBars::topBarVisibilityAndSignals()
{
    // Without a project, both the type badge and the name label are hidden.
    TopBar bar;
    QVERIFY(bar.typeBadge()->isHidden());
    QVERIFY(bar.projectNameLabel()->isHidden());

    bar.setHasProject(true);
    // The badge shows as soon as a project exists, but the name label needs a non-empty name.
    bar.setProjectName(QString());
    QVERIFY(!bar.typeBadge()->isHidden());
    QVERIFY(bar.projectNameLabel()->isHidden());
    bar.setProjectName(QStringLiteral("Birds"));
    QVERIFY(!bar.projectNameLabel()->isHidden());
    QCOMPARE(bar.projectNameLabel()->text(), QStringLiteral("Birds"));
    // A name from a project file reads as written, markup and all.
    const QString marked = QStringLiteral("<i>Birds</i> <img src=\"x.png\">");
    bar.setProjectName(marked);
    QLabel *name = bar.projectNameLabel();
    // If the markup were rendered, the italic text and image would replace the raw tags and the
    // hint would be narrower than the raw string's advance.
    QVERIFY(name->sizeHint().width() >= name->fontMetrics().horizontalAdvance(marked));

    bar.setHasProject(false);
    QVERIFY(bar.typeBadge()->isHidden());
    QVERIFY(bar.projectNameLabel()->isHidden());

    // The badge is hidden again here, yet click() on it still emits projectTypeChangeRequested,
    // and the brand button emits aboutRequested.
    bar.setInfoText(QStringLiteral("hidden"));
    QSignalSpy about(&bar, &TopBar::aboutRequested);
    QSignalSpy type(&bar, &TopBar::projectTypeChangeRequested);
    bar.brandButton()->click();
    bar.typeBadge()->click();
    QCOMPARE(about.count(), 1);
    QCOMPARE(type.count(), 1);
    QCOMPARE(bar.brandButton()->text(), QStringLiteral("  Quillmark"));
    QVERIFY(!bar.brandButton()->icon().isNull());
}

void TestBars::topBarTypePulseNeedsVisibleBadge()
{
    QWidget window;
    auto *bar = new TopBar(&window);
    window.resize(900, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // With no project, the badge is hidden and a pulse does nothing: no bubble and no effect.
    bar->pulseTypeBadge();
    QVERIFY(openBubbles().isEmpty());
    QVERIFY(!bar->typeBadge()->graphicsEffect());

    bar->setHasProject(true);
    // Once the badge is visible, a pulse adds an effect and one bubble whose second label repeats
    // the badge text.
    bar->pulseTypeBadge();
    QVERIFY(bar->typeBadge()->graphicsEffect());
    const QList<HintBubble *> bubbles = openBubbles();
    QCOMPARE(bubbles.size(), 1);
    QCOMPARE(bubbleTexts(bubbles.first()), (QStringList{"Select a project type first", "Set Type ▾"}));
}

void TestBars::topBarMaximizeAndDrag()
{
    // A frameless top-level window; the bar is placed at its top left by hand, outside any layout.
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto *bar = new TopBar(&window);
    bar->setGeometry(0, 0, 800, 44);
    window.setGeometry(100, 100, 600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Drag the bar: the window follows the mouse.
    const QPoint start = bar->mapToGlobal(QPoint(200, 20));
    const QPoint before = window.frameGeometry().topLeft();
    // Events go straight to the bar with explicit local and global points, and the move carries
    // the held left button in its buttons().
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 20), QPointF(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    const QPoint to = start + QPoint(40, 25);
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->mapFromGlobal(to)), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(bar->mapFromGlobal(to)), QPointF(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    // The window moves by the same (40, 25) as the cursor.
    QCOMPARE(window.frameGeometry().topLeft(), before + QPoint(40, 25));

    bar->maximizeButton()->click();
    // QTRY waits because the window manager may apply the state change later; the button then
    // reads "][" with the tooltip Restore.
    QTRY_VERIFY(window.isMaximized());
    QCOMPARE(bar->maximizeButton()->text(), QStringLiteral("]["));
    QCOMPARE(bar->maximizeButton()->toolTip(), QStringLiteral("Restore"));
    bar->maximizeButton()->click();
    QTRY_VERIFY(!window.isMaximized());
    QCOMPARE(bar->maximizeButton()->text(), QStringLiteral("[]"));
    QCOMPARE(bar->maximizeButton()->toolTip(), QStringLiteral("Maximize"));

    // A double click toggles too, leaving the button as it is.
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    QTRY_VERIFY(window.isMaximized());
    QCOMPARE(bar->maximizeButton()->text(), QStringLiteral("[]"));

    // Dragging the maximised window restores it under the cursor: the cursor
    // keeps its relative place on the bar, half the bar's height below the top.
    const int restoredWidth = window.normalGeometry().width();
    const QPoint grab = bar->mapToGlobal(QPoint(bar->width() / 4, 10));
    QMouseEvent grabPress(QEvent::MouseButtonPress, QPointF(bar->width() / 4, 10), QPointF(grab), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &grabPress);
    // The drag moves the cursor (30, 40) from the grab point, which restores the window under it.
    const QPoint drop = grab + QPoint(30, 40);
    QMouseEvent dragMove(QEvent::MouseMove, QPointF(bar->width() / 4, 10), QPointF(drop), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &dragMove);
    QTRY_VERIFY(!window.isMaximized());
    QCOMPARE(window.frameGeometry().topLeft(), drop - QPoint(restoredWidth / 4, bar->height() / 2));
    QMouseEvent dropRelease(QEvent::MouseButtonRelease, QPointF(bar->mapFromGlobal(drop)), QPointF(drop),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The release ends the drag so no later event keeps moving the window.
    QApplication::sendEvent(bar, &dropRelease);
}

void TestBars::barButtonsShowTheHoverTint()
{
    // The buttons never take the focus, so the style would never pick the
    // icon's Active (hover) pixmap: the mouse over a button shows it.
    QWidget window;
    // The application stylesheet is applied so the buttons paint as they would in the app.
    window.setStyleSheet(buildAppStyleSheet(Theme::Light));
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new ToolBar(&window);
    auto *side = new SideToolBar(&window);
    layout->addWidget(bar);
    layout->addWidget(side);
    // With object_detection, tools beyond Select are enabled, so an unchecked enabled side button
    // exists.
    side->setProjectType(QStringLiteral("object_detection"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Converting to ARGB32 lets images from different pixmap formats be compared pixel by pixel.
    const auto image = [](const QIcon &icon, const QSize &size, QIcon::Mode mode) {
        return icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    QList<QPushButton *> buttons{bar->button(ToolBar::Settings)};
    // The first enabled, unchecked side button with an icon joins the Settings button, giving the
    // two checked below.
    for (QPushButton *button : side->findChildren<QPushButton *>()) {
        // The checked tool shows its own look; any other shows the tint.
        if (button->isEnabled() && !button->isChecked() && !button->icon().isNull()) {
            buttons << button;
            break;
        }
    }
    QCOMPARE(buttons.size(), 2);
    for (QPushButton *button : buttons) {
        const QSize size = button->iconSize();
        const QIcon own = button->icon();
        // The Active and Normal pixmaps must differ, or the swap on hover could not be seen.
        QVERIFY(image(own, size, QIcon::Active) != image(own, size, QIcon::Normal));
        const QImage before = button->grab().toImage();

        // Entering swaps the icon so its Normal pixmap equals the original's Active pixmap, and
        // the grabbed painting changes too.
        QEnterEvent enter(QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(image(button->icon(), size, QIcon::Normal), image(own, size, QIcon::Active));
        QVERIFY(button->grab().toImage() != before);

        QEvent leave(QEvent::Leave);
        // Leaving restores a Normal pixmap equal to the original's.
        QApplication::sendEvent(button, &leave);
        QCOMPARE(image(button->icon(), size, QIcon::Normal), image(own, size, QIcon::Normal));
    }

    // A theme change while the mouse is over a button: leaving keeps the new
    // theme's icon.
    QPushButton *settings = bar->button(ToolBar::Settings);
    QEnterEvent enter(QPointF(5, 5), settings->mapToGlobal(QPointF(5, 5)), settings->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(settings, &enter);
    bar->setTheme(Theme::Dark);
    // Captured while still hovered but after the theme change; after leaving, the icon must still
    // match it rather than the light icon that was showing when the mouse entered.
    const QImage darkNormal = image(settings->icon(), settings->iconSize(), QIcon::Normal);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(settings, &leave);
    QCOMPARE(image(settings->icon(), settings->iconSize(), QIcon::Normal), darkNormal);
}

QM_TEST_MAIN(TestBars)
#include "tst_bars.moc"

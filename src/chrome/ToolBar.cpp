/*
 * Builds the main window's command bar and keeps each button's enabled state in step with the
 * project, the undo history and any running job. Buttons are stored in entries in creation order,
 * so a Button value doubles as an index. Each entry's wanted flag comes from setProjectOpen,
 * setHistoryAvailable and setPlaybackEnabled. applyEnabled combines that flag with setBusy's
 * state, so ending a job restores what those setters last asked for.
 */
#include "chrome/ToolBar.h"

#include "chrome/HintBubble.h"
#include "chrome/HoverTint.h"
#include "chrome/IconHelpers.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

namespace Quillmark {

namespace {

constexpr int iconSize = 18;

// The hint shown under the Save button when the user tries to draw in a project
// that was never saved.
class SaveHintBubble : public HintBubble {
public:
    explicit SaveHintBubble(QWidget *anchor)
        : HintBubble(anchor, QStringLiteral("Save your project first"), QStringLiteral("Ctrl+S"),
                     QStringLiteral("color:#c4c4d8;font-size:11px;font-family:monospace;background:#36364e;"
                                    "border:1px solid #56567a;border-radius:4px;padding:1px 6px;"))
    {
    }
};

// One row of the button table: tooltip, icon resource, the signal a click emits, and whether a
// separator follows.
struct ButtonSpec {
    const char *toolTip;
    const char *icon;
    void (ToolBar::*signal)();
    bool separatorAfter;
};

} // namespace

ToolBar::ToolBar(QWidget *parent)
    : QWidget(parent)
{
    // Registers the enum under its qualified name so themeChanged can also be delivered through
    // queued connections.
    qRegisterMetaType<Quillmark::Theme::Mode>("Quillmark::Theme::Mode");
    setObjectName(QStringLiteral("toolBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(38);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(2);

    // This order must follow the Button enum from NewProject through SkipNext, since entries is
    // filled in this order and indexed by Button. Settings and Help come after the combo and take
    // positions 19 and 20.
    static const ButtonSpec specs[] = {
        {"New Project  (Ctrl+N)", ":/icons/new_project.svg", &ToolBar::newProjectClicked, false},
        {"Open Project (Ctrl+O)", ":/icons/open_project.svg", &ToolBar::openProjectClicked, false},
        {"Save Project (Ctrl+S)", ":/icons/save.svg", &ToolBar::saveProjectClicked, false},
        {"Close Project", ":/icons/close_project.svg", &ToolBar::closeProjectClicked, true},
        {"Open QuillPackage (.qmpkg)", ":/icons/package_import.svg", &ToolBar::importQuillPackageClicked, false},
        {"Export QuillPackage (.qmpkg)", ":/icons/package_export.svg", &ToolBar::exportQuillPackageClicked, true},
        {"Import Images", ":/icons/import_images.svg", &ToolBar::importImagesClicked, false},
        {"Import Video", ":/icons/import_video.svg", &ToolBar::importVideoClicked, false},
        {"Import Dataset (F5)", ":/icons/import_dataset.svg", &ToolBar::importDatasetClicked, false},
        {"Export Dataset", ":/icons/export_dataset.svg", &ToolBar::exportDatasetClicked, true},
        {"Undo (Ctrl+Z)", ":/icons/undo.svg", &ToolBar::undoClicked, false},
        {"Redo (Ctrl+Y)", ":/icons/redo.svg", &ToolBar::redoClicked, true},
        {"First Image", ":/icons/skip-previous.svg", &ToolBar::skipPreviousClicked, false},
        {"Jump Back", ":/icons/rewind.svg", &ToolBar::rewindClicked, false},
        {"Previous (A)", ":/icons/chevron-left.svg", &ToolBar::prevClicked, false},
        {"Play Slideshow", ":/icons/play.svg", &ToolBar::playClicked, false},
        {"Next (D)", ":/icons/chevron-right.svg", &ToolBar::nextClicked, false},
        {"Jump Forward", ":/icons/fast-forward.svg", &ToolBar::fastForwardClicked, false},
        {"Last Image", ":/icons/skip-next.svg", &ToolBar::skipNextClicked, false},
    };
    for (const ButtonSpec &spec : specs) {
        QPushButton *b = makeButton(QString::fromLatin1(spec.icon), QString::fromUtf8(spec.toolTip));
        connect(b, &QPushButton::clicked, this, spec.signal);
        // Separators are plain frames, not entries, so they leave the Button indices unchanged.
        if (spec.separatorAfter)
            addSeparator();
    }
    layout->addStretch();

    combo = new QComboBox(this);
    combo->addItem(QIcon(), QStringLiteral("Light"), int(Theme::Light));
    combo->addItem(QIcon(), QStringLiteral("Dark"), int(Theme::Dark));
    combo->setCurrentIndex(0);
    combo->setFixedWidth(72);
    combo->setToolTip(QStringLiteral("UI Theme"));
    layout->addWidget(combo);
    // Connected only after the items are added, so building the combo emits no themeChanged. An
    // index of -1 (an emptied combo) is ignored, and picking Dark emits Theme::Dark from the
    // item's data.
    connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            emit themeChanged(Theme::Mode(combo->itemData(index).toInt()));
    });
    layout->addSpacing(4);

    connect(makeButton(QStringLiteral(":/icons/settings.svg"), QStringLiteral("Settings")),
            &QPushButton::clicked, this, &ToolBar::settingsClicked);
    connect(makeButton(QStringLiteral(":/icons/help.svg"), QStringLiteral("Shortcuts Reference (F2)")),
            &QPushButton::clicked, this, &ToolBar::helpClicked);

    // dark is still false here, so the icons start with the light tint until setTheme says
    // otherwise.
    updateIcons();
}

QPushButton *ToolBar::makeButton(const QString &iconPath, const QString &toolTip)
{
    auto *b = new QPushButton(this);
    b->setObjectName(QStringLiteral("toolBarBtn"));
    b->setToolTip(toolTip);
    b->setFixedSize(30, 30);
    b->setIconSize(QSize(iconSize, iconSize));
    // A click leaves the keyboard focus where it was (the canvas keeps its keys,
    // and Space never repeats the last command).
    b->setFocusPolicy(Qt::NoFocus);
    HoverTint::install(b);
    entries.append({b, iconPath});
    layout()->addWidget(b);
    return b;
}

void ToolBar::addSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setObjectName(QStringLiteral("toolbarSeparator"));
    layout()->addWidget(line);
}

QPushButton *ToolBar::button(Button which) const
{
    // Out-of-range values, ButtonCount included, give nullptr instead of reading past the list.
    if (which < 0 || which >= entries.size())
        return nullptr;
    return entries.at(which).button;
}

void ToolBar::setProjectOpen(bool open)
{
    // NewProject, OpenProject, Settings and Help are not touched here. Undo and Redo are left to
    // refreshHistoryButtons, which reads projectOpen, so that flag is set first.
    static constexpr Button projectButtons[] = {
        SaveProject, CloseProject, ExportPackage, ImportImages, ImportVideo, ExportDataset,
        SkipPrevious, Rewind, Prev, Play, Next, FastForward, SkipNext,
    };
    for (Button b : projectButtons)
        setWanted(b, open);
    for (Button b : {ImportPackage, ImportDataset})
        setWanted(b, true);
    projectOpen = open;
    refreshHistoryButtons();
}

void ToolBar::setHistoryAvailable(bool undoable, bool redoable)
{
    canUndo = undoable;
    canRedo = redoable;
    refreshHistoryButtons();
}

void ToolBar::refreshHistoryButtons()
{
    // Closing the project disables both even while the history reports entries. Reopening restores
    // them from the last setHistoryAvailable values.
    setWanted(Undo, projectOpen && canUndo);
    setWanted(Redo, projectOpen && canRedo);
}

void ToolBar::setPlaybackEnabled(bool enabled)
{
    for (Button b : {Rewind, Play, FastForward})
        setWanted(b, enabled);
}

void ToolBar::setBusy(bool isBusy, bool saveAllowed)
{
    busy = isBusy;
    saveWhileBusy = saveAllowed;
    for (int i = 0; i < entries.size(); ++i)
        applyEnabled(i);
    // The theme combo is not an entry, so it is switched here, and the theme cannot change while a
    // job holds the bar.
    combo->setEnabled(!busy);
}

void ToolBar::setWanted(Button which, bool wanted)
{
    if (which < 0 || which >= entries.size())
        return;
    entries[which].wanted = wanted;
    applyEnabled(which);
}

void ToolBar::applyEnabled(int index)
{
    const Entry &entry = entries.at(index);
    // Example: busy with saveAllowed true, a wanted Save stays enabled while a wanted Undo goes
    // off. Once busy clears, both follow their wanted flags again.
    const bool usableWhileBusy = saveWhileBusy && index == SaveProject;
    entry.button->setEnabled(entry.wanted && (!busy || usableWhileBusy));
}

void ToolBar::setTheme(Theme::Mode mode)
{
    dark = mode != Theme::Light;
    updateIcons();
    const int index = combo->findData(int(mode));
    if (index < 0)
        return;
    // Blocks the combo's signals so syncing it does not emit themeChanged back to whoever set the
    // theme.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

void ToolBar::updateIcons()
{
    for (const Entry &e : entries) {
        const QIcon icon = themedIcon(e.iconPath, iconSize, dark);
        // A null icon from themedIcon leaves the button's current icon in place.
        if (!icon.isNull())
            e.button->setIcon(icon);
    }
}

void ToolBar::pulseSaveButton()
{
    QPushButton *save = button(SaveProject);
    if (!save)
        return;
    pulseWidget(save, this);
    // Each call makes another bubble anchored to the Save button.
    new SaveHintBubble(save);
}

} // namespace Quillmark

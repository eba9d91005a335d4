// Connections of the bars, panels and canvas, the hidden menu bar and the
// window-wide keyboard shortcuts.

#include "app/MainWindow.h"

#include "ai/ui/AiAutoLabelDialog.h"
#include "ai/ui/AiSam3Dialog.h"
#include "ai/ui/AiSegDialog.h"
#include "ai/ui/FaceAnnotationDialog.h"
#include "ai/ui/PoseAnnotationDialog.h"
#include "canvas/LabelCanvas.h"
#include "canvas/StatsOverlay.h"
#include "canvas/Tool.h"
#include "chrome/SideToolBar.h"
#include "chrome/ToolBar.h"
#include "chrome/ToolTable.h"
#include "chrome/TopBar.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/ShortcutsDialog.h"
#include "panels/AnnotationPanel.h"
#include "panels/FilmStrip.h"
#include "panels/ImageListPanel.h"
#include "panels/VideoScrubber.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

namespace Quillmark {

// Hooks the scrubber and the two canvas toggle buttons to the canvas. Frames that the decoder
// delivers are written to the scrubber under a QSignalBlocker (onVideoFrameReady, resetScrubber),
// so this handler runs only for other changes of its value and does not ask again for a frame that
// has just arrived.
void MainWindow::connectCanvasControls()
{
    connect(videoScrubber, &VideoScrubber::valueChanged, this, [this](int value) {
        // Outside video mode the scrubber is hidden and disabled, but a change of its value is
        // still ignored here. seekVideoFrame then skips a frame that is already on the canvas with
        // nothing else pending, so the canvas keeps its selection and undo history.
        if (videoMode)
            seekVideoFrame(value);
    });
    // The L shortcut toggles this same button, so the key and the button's checked state always
    // agree on whether labels are drawn.
    connect(labelsButton, &QPushButton::toggled, canvas, &LabelCanvas::setShowLabels);
    // The overlay may not exist yet; a toggle before it is created does nothing rather than
    // dereferencing null.
    connect(statsButton, &QPushButton::toggled, this, [this](bool checked) {
        if (!statsOverlay)
            return;
        // Checking refreshes the overlay's numbers. Unchecking only hides it; its contents are
        // left as they were.
        if (checked)
            refreshStats();
        else
            statsOverlay->hide();
    });
}

// Routes the top bar's and the tool bar's buttons to the window's slots. Both bars have previous
// and next buttons, and they share onPrev and onNext, so the two stay identical in behaviour.
void MainWindow::connectBars()
{
    connect(topBar, &TopBar::discardClicked, this, &MainWindow::onDiscard);
    connect(topBar, &TopBar::prevClicked, this, &MainWindow::onPrev);
    connect(topBar, &TopBar::nextClicked, this, &MainWindow::onNext);
    connect(topBar, &TopBar::aboutRequested, this, &MainWindow::showAbout);
    connect(topBar, &TopBar::projectTypeChangeRequested, this, &MainWindow::onProjectTypeChangeRequested);

    connect(toolBar, &ToolBar::settingsClicked, this, &MainWindow::openSettings);
    connect(toolBar, &ToolBar::themeChanged, this, &MainWindow::applyTheme);
    connect(toolBar, &ToolBar::newProjectClicked, this, &MainWindow::onNewProject);
    connect(toolBar, &ToolBar::openProjectClicked, this, &MainWindow::onOpenProject);
    connect(toolBar, &ToolBar::saveProjectClicked, this, &MainWindow::onSaveProject);
    connect(toolBar, &ToolBar::closeProjectClicked, this, &MainWindow::onCloseProject);
    connect(toolBar, &ToolBar::importImagesClicked, this, &MainWindow::onImportImages);
    connect(toolBar, &ToolBar::importVideoClicked, this, &MainWindow::onImportVideo);
    connect(toolBar, &ToolBar::importDatasetClicked, this, &MainWindow::onImportDataset);
    connect(toolBar, &ToolBar::importQuillPackageClicked, this, &MainWindow::onImportQuillPackage);
    connect(toolBar, &ToolBar::exportQuillPackageClicked, this, &MainWindow::onExportQuillPackage);
    connect(toolBar, &ToolBar::exportDatasetClicked, this, &MainWindow::onExportDataset);
    // Skip first and skip last go through goToFirstItem and goToLastItem, which choose between
    // frames in video mode and listed images otherwise.
    connect(toolBar, &ToolBar::skipPreviousClicked, this, &MainWindow::goToFirstItem);
    // Rewind and fast forward move jumpFrames (10) frames, clamped to the video's range. Outside
    // video mode they do nothing. For example, at frame 4 rewind seeks max(min(4-10, last), 0) =
    // frame 0.
    connect(toolBar, &ToolBar::rewindClicked, this, &MainWindow::onJumpBack);
    connect(toolBar, &ToolBar::prevClicked, this, &MainWindow::onPrev);
    // Play toggles the slideshow. A second press pauses it.
    connect(toolBar, &ToolBar::playClicked, this, &MainWindow::onPlaySlideshow);
    connect(toolBar, &ToolBar::nextClicked, this, &MainWindow::onNext);
    connect(toolBar, &ToolBar::fastForwardClicked, this, &MainWindow::onJumpForward);
    connect(toolBar, &ToolBar::skipNextClicked, this, &MainWindow::goToLastItem);
    connect(toolBar, &ToolBar::helpClicked, this, &MainWindow::showShortcuts);
}

void MainWindow::connectPanels()
{
    // Choosing a row in the list shows it. Deleting images and deleting videos are separate
    // requests, each with its own slot.
    connect(imageListPanel, &ImageListPanel::imageSelected, this, &MainWindow::onImageSelected);
    connect(imageListPanel, &ImageListPanel::filterChanged, this, &MainWindow::onListFilterChanged);
    connect(imageListPanel, &ImageListPanel::addImagesRequested, this, &MainWindow::onImportImages);
    connect(imageListPanel, &ImageListPanel::deleteImagesRequested, this, &MainWindow::onDeleteImages);
    connect(imageListPanel, &ImageListPanel::deleteVideosRequested, this, &MainWindow::onDeleteVideos);
    // The side bar sends a Tool value, while onToolChanged and the canvas take an int, so the
    // lambda casts it.
    connect(sideToolBar, &SideToolBar::toolChanged, this, [this](Tool tool) { onToolChanged(int(tool)); });
}

// Wires the canvas and the annotation panel together. Selection is forwarded both ways, so a pick
// on either side shows on the other. Class edits from the panel go to the window, which changes
// the dataset and then pushes the classes back to both views.
void MainWindow::connectCanvas()
{
    connect(canvas, &LabelCanvas::samPromptsChanged, this, &MainWindow::handleSamPromptsChanged);
    connect(annotationPanel, &AnnotationPanel::labelSelected, canvas, &LabelCanvas::setCurrentClass);
    connect(annotationPanel, &AnnotationPanel::annotationSelected, canvas, &LabelCanvas::selectAnnotation);
    connect(canvas, &LabelCanvas::annotationSelected, annotationPanel, &AnnotationPanel::selectAnnotation);
    connect(annotationPanel, &AnnotationPanel::annotationDeleteRequested, canvas, &LabelCanvas::deleteAnnotation);
    connect(annotationPanel, &AnnotationPanel::classesSelected, this, &MainWindow::onClassesSelected);
    connect(annotationPanel, &AnnotationPanel::classAdded, this, &MainWindow::onClassAdded);
    connect(annotationPanel, &AnnotationPanel::classRemoved, this, &MainWindow::onClassRemoved);
    connect(annotationPanel, &AnnotationPanel::classRenamed, this, &MainWindow::onClassRenamed);
    connect(annotationPanel, &AnnotationPanel::classColorChanged, this, &MainWindow::onClassColorChanged);
    // Class edits wait for a running job, as the other commands do: an import
    // or an AI run would bring a deleted or renamed class back when its
    // annotations come in.
    annotationPanel->setClassEditGate([this] { return !refuseWhileJobRuns(); });
    // Adding, deleting and changing annotations all end in onCanvasEdited, which marks the project
    // modified and writes the canvas's annotations back to the entry shown.
    connect(canvas, &LabelCanvas::annotationAdded, this, &MainWindow::onCanvasEdited);
    connect(canvas, &LabelCanvas::annotationDeleted, this, &MainWindow::onCanvasEdited);
    connect(canvas, &LabelCanvas::annotationsChanged, this, &MainWindow::onCanvasEdited);
    connect(canvas, &LabelCanvas::classRequired, this, &MainWindow::onClassRequired);
    connect(canvas, &LabelCanvas::unfinishedShapeDropped, this, &MainWindow::tellUnfinishedShapeDropped);
    connect(canvas, &LabelCanvas::pressedWithoutPicture, this, &MainWindow::tellNothingToDrawOn);
    // zoomLabel is checked because the canvas may report zoom before the status bar's label
    // exists.
    connect(canvas, &LabelCanvas::zoomChanged, this, [this](int percent) {
        if (zoomLabel)
            zoomLabel->setText(QStringLiteral("%1%").arg(percent));
    });
    // The zoom buttons work on a picture: none shown, none to press.
    connect(canvas, &LabelCanvas::pictureChanged, this, [this](bool shown) {
        // zoomButtons holds every zoom button, and all of them follow the single shown flag.
        for (QPushButton *button : std::as_const(zoomButtons))
            button->setEnabled(shown);
        updateZoomLabel();
    });
}

// The auto-label dialog's cancel uses the same cancelAiBatch as the face and pose dialogs, so any
// of them stops the running batch.
void MainWindow::connectAutoLabelDialog()
{
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::modelSelected, this, &MainWindow::handleDetectionModelSelected);
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::runCurrentRequested, this, &MainWindow::onAiRunCurrent);
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::runAllRequested, this, &MainWindow::onAiRunAll);
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::cancelRequested, this, &MainWindow::cancelAiBatch);
}

void MainWindow::connectSegmentationPrompts()
{
    // The segmentation dialog and the auto-label dialog can both open the concept (SAM 3) dialog,
    // through showConceptDialog.
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::samRequested, this, &MainWindow::showSegmentationTab);
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::sam3Requested, this, &MainWindow::showConceptDialog);
    connect(aiAutoLabelDialog, &AiAutoLabelDialog::samPanelDeactivated, this, &MainWindow::leaveSamMode);
    connect(aiSegDialog, &AiSegDialog::encoderSelected, this, &MainWindow::handleSamEncoderSelected);
    connect(aiSegDialog, &AiSegDialog::encodeRequested, this, &MainWindow::onSamEncode);
    connect(aiSegDialog, &AiSegDialog::acceptRequested, this, &MainWindow::onSamAccept);
    connect(aiSegDialog, &AiSegDialog::clearRequested, this, &MainWindow::onSamClear);
    connect(aiSegDialog, &AiSegDialog::conceptRequested, this, &MainWindow::showConceptDialog);
    // Choosing either the vision encoder or the decoder calls one slot, which handles the pair of
    // models together.
    connect(sam3Dialog, &AiSam3Dialog::visionEncoderSelected, this, &MainWindow::onSam3ModelsSelected);
    connect(sam3Dialog, &AiSam3Dialog::decoderSelected, this, &MainWindow::onSam3ModelsSelected);
    connect(sam3Dialog, &AiSam3Dialog::encodeRequested, this, &MainWindow::onSam3Encode);
    connect(sam3Dialog, &AiSam3Dialog::detectRequested, this, &MainWindow::onSam3Detect);
    connect(sam3Dialog, &AiSam3Dialog::previewRequested, this, &MainWindow::onSam3Preview);
    connect(sam3Dialog, &AiSam3Dialog::acceptRequested, this, &MainWindow::onSam3Accept);
    connect(sam3Dialog, &AiSam3Dialog::clearRequested, this, &MainWindow::onSam3Clear);
}

void MainWindow::connectFacePoseDialogs()
{
    connect(faceDialog, &FaceAnnotationDialog::modelSelected, this, &MainWindow::handleFaceModelSelected);
    connect(faceDialog, &FaceAnnotationDialog::runCurrentRequested, this, &MainWindow::onFaceRunCurrent);
    connect(faceDialog, &FaceAnnotationDialog::runAllRequested, this, &MainWindow::onFaceRunAll);
    connect(faceDialog, &FaceAnnotationDialog::acceptRequested, this, &MainWindow::onFaceAccept);
    connect(faceDialog, &FaceAnnotationDialog::clearRequested, this, &MainWindow::onFaceClear);
    connect(faceDialog, &FaceAnnotationDialog::cancelRequested, this, &MainWindow::cancelAiBatch);

    connect(poseDialog, &PoseAnnotationDialog::modelSelected, this, &MainWindow::handlePoseModelSelected);
    // Changing which keypoints are visible redraws the pose results that are still awaiting
    // acceptance.
    connect(poseDialog, &PoseAnnotationDialog::keypointVisibilityChanged, this, &MainWindow::showPendingPoseResults);
    connect(poseDialog, &PoseAnnotationDialog::runCurrentRequested, this, &MainWindow::onPoseRunCurrent);
    connect(poseDialog, &PoseAnnotationDialog::runAllRequested, this, &MainWindow::onPoseRunAll);
    connect(poseDialog, &PoseAnnotationDialog::acceptRequested, this, &MainWindow::onPoseAccept);
    connect(poseDialog, &PoseAnnotationDialog::clearRequested, this, &MainWindow::onPoseClear);
    connect(poseDialog, &PoseAnnotationDialog::cancelRequested, this, &MainWindow::cancelAiBatch);

    // Previews belong to the image shown when they were made.
    connect(canvas, &LabelCanvas::pendingAnnotationsDropped, this, &MainWindow::dropPendingFacePose);
    // A negative index means no keypoint is under the pointer. It is ignored, as is any hover
    // while the dialog is hidden.
    connect(canvas, &LabelCanvas::poseKeypointHovered, this, [this](int index) {
        if (index >= 0 && poseDialog->isVisible())
            poseDialog->highlightKeypoint(index);
    });
}

void MainWindow::setupMenus()
{
    // Never the platform's global menu: the bar stays hidden, and its key
    // sequences must not compete with the window's own shortcuts.
    QMenuBar *bar = menuBar();
    // Keeps the menu bar inside the window on every platform.
    bar->setNativeMenuBar(false);

    // Standard keys are used, so each platform shows its own sequence for New, Open, Save and Save
    // As.
    QMenu *fileMenu = bar->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(QStringLiteral("&New Project"), QKeySequence::New, this, &MainWindow::onNewProject);
    fileMenu->addAction(QStringLiteral("&Open Project..."), QKeySequence::Open, this, &MainWindow::onOpenProject);
    fileMenu->addAction(QStringLiteral("&Save Project"), QKeySequence::Save, this, &MainWindow::onSaveProject);
    fileMenu->addAction(QStringLiteral("Save Project &As..."), QKeySequence::SaveAs, this,
                        &MainWindow::onSaveProjectAs);
    fileMenu->addSeparator();
    // Import Video, Import Dataset and the package entries have no key here. F5 for Import Dataset
    // comes from setupShortcuts.
    fileMenu->addAction(QStringLiteral("Import &Video…"), this, &MainWindow::onImportVideo);
    fileMenu->addAction(QStringLiteral("&Import Dataset..."), this, &MainWindow::onImportDataset);
    fileMenu->addAction(QStringLiteral("Open &QuillPackage (.qmpkg)…"), this, &MainWindow::onImportQuillPackage);
    fileMenu->addAction(QStringLiteral("&Export Dataset..."), this, &MainWindow::onExportDataset);
    fileMenu->addSeparator();
    // Quitting closes the window, so unsaved work is asked about first.
    fileMenu->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    // Unlike the other menus, the Edit menu is kept in a member, so it can still be reached after
    // this method returns.
    editMenu = bar->addMenu(QStringLiteral("&Edit"));

    QMenu *helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpMenu->addAction(QStringLiteral("About Quillmark"), this, &MainWindow::showAbout);
}

// Creates a shortcut owned by the window through its Qt parent and records it in shortcuts. The
// connection uses the window as its context, so it ends when the window is destroyed. The returned
// pointer lets callers keep their own subsets, as videoShortcuts does.
QShortcut *MainWindow::addShortcut(const QKeySequence &key, const std::function<void()> &action)
{
    auto *shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, this, action);
    shortcuts.append(shortcut);
    return shortcut;
}

void MainWindow::setupShortcuts()
{
    // The same standard keys as the File menu's actions. A shortcut of the window's own serves
    // them too.
    const QList<QPair<QKeySequence::StandardKey, void (MainWindow::*)()>> fileKeys = {
        {QKeySequence::Save, &MainWindow::onSaveProject},
        {QKeySequence::SaveAs, &MainWindow::onSaveProjectAs},
        {QKeySequence::Open, &MainWindow::onOpenProject},
        {QKeySequence::New, &MainWindow::onNewProject},
    };
    // The init-capture copies the member-function pointer into the lambda. Capturing a structured
    // binding directly is not allowed before C++20.
    for (const auto &[key, slot] : fileKeys)
        addShortcut(QKeySequence(key), [this, slot = slot] { (this->*slot)(); });
    // Some platforms define no key for "save as"; the program's own is Ctrl+Shift+S.
    if (QKeySequence::keyBindings(QKeySequence::SaveAs).isEmpty())
        addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { onSaveProjectAs(); });
    addShortcut(QKeySequence(Qt::Key_F5), [this] { onImportDataset(); });

    // Goes through the labels button rather than the canvas, so the button's checked state moves
    // with the key.
    addShortcut(QKeySequence(Qt::Key_L), [this] { labelsButton->toggle(); });
    // Plus and Equal both zoom in. On common layouts + needs Shift on the = key, so Equal lets the
    // unshifted key work.
    addShortcut(QKeySequence(Qt::Key_Plus), [this] { canvas->zoomIn(); });
    addShortcut(QKeySequence(Qt::Key_Equal), [this] { canvas->zoomIn(); });
    addShortcut(QKeySequence(Qt::Key_Minus), [this] { canvas->zoomOut(); });
    addShortcut(QKeySequence(Qt::Key_F), [this] { canvas->fitToWindow(); });
    addShortcut(QKeySequence(Qt::Key_G), [this] { canvas->zoomActualSize(); });

    // Each tool key goes through addToolShortcut, which checks the project's type when the key is
    // pressed.
    addToolShortcut(Qt::Key_V, int(Tool::Select));
    addToolShortcut(Qt::Key_B, int(Tool::BBox));
    addToolShortcut(Qt::Key_P, int(Tool::Polygon));
    addToolShortcut(Qt::Key_K, int(Tool::Keypoint));
    // K and O both select the keypoint tool.
    addToolShortcut(Qt::Key_O, int(Tool::Keypoint));
    addToolShortcut(Qt::Key_C, int(Tool::Classification));

    addShortcut(QKeySequence(Qt::Key_F2), [this] { showShortcuts(); });
    // Markers are the frames whose label list is not empty (updateVideoMarkers). The bracket keys
    // move between them only in video mode and with a scrubber present.
    addShortcut(QKeySequence(Qt::Key_BracketLeft), [this] {
        if (videoMode && videoScrubber)
            videoScrubber->jumpToPreviousMarker();
    });
    addShortcut(QKeySequence(Qt::Key_BracketRight), [this] {
        if (videoMode && videoScrubber)
            videoScrubber->jumpToNextMarker();
    });

    // Undo and redo (Ctrl+Z and Ctrl+Y among their keys) are the window's edit
    // actions (MainWindowFocus.cpp).

    // The previous/next keys named on the tool bar's buttons.
    addShortcut(QKeySequence(Qt::Key_A), [this] { onPrev(); });
    // Unlike the arrow keys below, A and D stay active in every mode.
    addShortcut(QKeySequence(Qt::Key_D), [this] { onNext(); });

    // The frame keys of the shortcut reference. They are live only in video
    // mode, so outside it the arrows and Space keep their usual meaning in the
    // focused widget (a button, a list, a combo box).
    videoShortcuts = {
        addShortcut(QKeySequence(Qt::Key_Left), [this] { onPrev(); }),
        addShortcut(QKeySequence(Qt::Key_Right), [this] { onNext(); }),
        addShortcut(QKeySequence(Qt::Key_Space), [this] { onPlaySlideshow(); }),
    };
    // Matches the state at setup. setVideoMode enables or disables these three on every entry to
    // and exit from video mode.
    for (QShortcut *shortcut : videoShortcuts)
        shortcut->setEnabled(videoMode);
}

// Binds one key to one tool. The check is made at key press, not at setup, because the project's
// type can change after the shortcuts exist.
void MainWindow::addToolShortcut(int key, int tool)
{
    // Only the tools the side tool bar offers for the project's type.
    addShortcut(QKeySequence(key), [this, tool] {
        if (!isToolAllowed(project.projectType, tool))
            return;
        // The key of the tool in use keeps the shape being placed.
        if (canvas->currentTool() == tool && canvas->isPlacing())
            return;
        // Both the canvas and the side bar are told, so the highlighted tool button matches the
        // active tool.
        canvas->setTool(tool);
        sideToolBar->setTool(tool);
    });
}

// Created on first use and then reused, with the window as parent. exec makes it modal.
void MainWindow::showAbout()
{
    if (!aboutDialog)
        aboutDialog = new AboutDialog(this);
    aboutDialog->exec();
}

// Created once and reused. It is shown without blocking the window, so it can stay open while the
// user works. raise and activateWindow bring it to the front when it is already open.
void MainWindow::showShortcuts()
{
    if (!shortcutsDialog)
        shortcutsDialog = new ShortcutsDialog(this);
    shortcutsDialog->show();
    shortcutsDialog->raise();
    shortcutsDialog->activateWindow();
}

// In video mode this seeks frame 0. Otherwise it shows the first listed image, and a negative id
// from firstListedImage means there is none.
void MainWindow::goToFirstItem()
{
    if (videoMode) {
        seekVideoFrame(0);
        return;
    }
    if (const int id = firstListedImage(); id >= 0)
        showListedImage(id);
}

// In video mode this seeks the last frame. Otherwise it takes the id that firstListedImage returns
// when passed true, and a negative id means nothing is shown.
void MainWindow::goToLastItem()
{
    if (videoMode) {
        const VideoEntry *video = project.dataset.videoById(currentVideoId);
        // With zero frames, frameCount - 1 would be -1, so no seek is made.
        if (video && video->frameCount > 0)
            seekVideoFrame(video->frameCount - 1);
        return;
    }
    if (const int id = firstListedImage(true); id >= 0)
        showListedImage(id);
}

// The canvas takes every tool first. The AI tool stays active and opens its dialog.
void MainWindow::onToolChanged(int tool)
{
    canvas->setTool(tool);
    if (tool == int(Tool::AiLabel)) {
        onAiToolSelected();
        return;
    }
    // Pose and Face open their dialogs and then hand both the canvas and the side bar back to
    // Select, so they act as one-shot commands rather than tools that stay selected.
    if (tool == int(Tool::Pose) || tool == int(Tool::Face)) {
        if (tool == int(Tool::Pose))
            onPoseToolSelected();
        else
            onFaceToolSelected();
        canvas->setTool(int(Tool::Select));
        sideToolBar->setTool(int(Tool::Select));
    }
}

// Pushes the dataset's classes, colours and keypoint schema to the canvas and the panel. It runs
// after every class edit, and after a refused edit to undo what the panel already shows.
void MainWindow::pushClassColors()
{
    canvas->setClassColors(project.dataset.classColors);
    // A renamed or removed class may have been the schema's object class.
    canvas->setKeypointSchema(project.dataset.keypointSchema);
    annotationPanel->setClasses(project.dataset.classColors);
}

void MainWindow::reloadShownEntry()
{
    // A video frame's annotations live in the video's frameLabels, so video mode uses its own
    // refresh.
    if (videoMode) {
        refreshVideoFrameAnnotations();
        return;
    }
    // The canvas's copy of the shown image still holds the old class names;
    // hand it the dataset's list so that a later edit cannot write them back.
    // Pixels that are still loading take their list from the dataset on arrival.
    const std::optional<int> shownId = canvas->displayedEntryId();
    // nullopt means nothing is shown. Negative ids are video frames, stored as ~videoId; for
    // example, video 0 is -1 and video 5 is -6. Both cases are left alone here.
    if (!shownId || *shownId < 0)
        return;
    if (const ImageEntry *shown = project.dataset.imageById(*shownId))
        canvas->setAnnotations(shown->labels);
}

// Returns true when a running job blocks the edit. In that case the panel has already been reset
// to the dataset's classes, so the caller only has to return.
bool MainWindow::classEditRefused()
{
    if (!refuseWhileJobRuns())
        return false;
    // The panel shows the edit already: back to the project's classes.
    pushClassColors();
    return true;
}

void MainWindow::onClassAdded(const QString &name, const QColor &color)
{
    if (classEditRefused())
        return;
    // Only the class list changes. No annotation refers to a new class, so nothing is reloaded.
    project.dataset.addClass(name, color);
    modified = true;
    pushClassColors();
}

void MainWindow::onClassRemoved(const QString &name)
{
    if (classEditRefused())
        return;
    project.dataset.removeClass(name);
    modified = true;
    // After a class is removed, the list's labelled mark is recomputed for every image from its
    // remaining labels.
    for (const ImageEntry &image : std::as_const(project.dataset.images))
        imageListPanel->setImageLabeled(image.id, !image.labels.isEmpty());
    pushClassColors();
    // Runs after pushClassColors, so the shown entry's annotations are reloaded against the
    // updated class list.
    reloadShownEntry();
    refreshStats();
}

void MainWindow::onClassRenamed(const QString &oldName, const QString &newName)
{
    if (classEditRefused())
        return;
    // Order: the dataset is renamed first, then the views get the new list, then the shown entry
    // is reloaded and the stats are refreshed.
    project.dataset.renameClass(oldName, newName);
    modified = true;
    pushClassColors();
    reloadShownEntry();
    refreshStats();
}

void MainWindow::onClassColorChanged(const QString &name, const QColor &color)
{
    if (classEditRefused())
        return;
    project.dataset.setClassColor(name, color);
    modified = true;
    pushClassColors();
    // A colour change alters no annotation, so a repaint is enough. The shown entry is not
    // reloaded.
    canvas->update();
    refreshStats();
}

void MainWindow::onCanvasEdited()
{
    // Every canvas edit counts as unsaved work, and the edit is copied straight back into the
    // dataset.
    modified = true;
    writeBackAnnotations();
}

} // namespace Quillmark

#pragma once

// Reaches into the main window's state for tests: what a user could only set up
// through many dialogs (a project with images, a running job, video mode) is
// set directly, and the private steps are called by name.

#include "app/BackgroundWorkers.h"
#include "app/MainWindow.h"
#include "app/PictureDecodeQueue.h"
#include "canvas/LabelCanvas.h"

#include <QTimer>

namespace Quillmark {

class MainWindowTestAccess {
public:
    explicit MainWindowTestAccess(MainWindow &window) : w(window) {}

    Project &project() { return w.project; }
    QString &projectPath() { return w.projectPath; }
    bool &modified() { return w.modified; }
    std::function<bool(Project &, const QString &, QString *)> &projectFileReader() { return w.projectFileReader; }
    int &currentImageId() { return w.currentImageId; }
    bool &videoMode() { return w.videoMode; }
    int &currentVideoId() { return w.currentVideoId; }
    int &currentFrame() { return w.currentFrame; }
    int &displayedFrame() { return w.displayedFrame; }
    QTimer *busyTimer() { return w.busyTimer; }
    // The slideshow's timer runs: it steps the frames on.
    bool slideshowStepping() const { return w.slideshowTimer && w.slideshowTimer->isActive(); }
    int resizeEdges() const { return w.resizeEdges; }
    bool resizing() const { return w.resizing; }

    // Workers of jobs whose end has not been handed to the window yet.
    int jobWorkersRunning() const { return w.workers ? w.workers->running() : 0; }
    // Decodes of selected pictures whose result has not been handed over yet.
    int pictureDecodesRunning() const { return w.pictureDecodes ? w.pictureDecodes->running() : 0; }

    void refreshUi() { w.refreshUi(); }
    void refreshStats() { w.refreshStats(); }
    void updateTitle() { w.updateTitle(); }
    void selectImage(int id) { w.selectImage(id); }
    // A job that cannot be stopped (as an export writes), or with `cancel` one
    // whose result Cancel drops (as an import reads).
    quint64 startJob(std::function<void()> cancel = {})
    {
        const auto kind = cancel ? MainWindow::JobKind::Reads : MainWindow::JobKind::Writes;
        return w.startJob(kind, std::move(cancel));
    }
    quint64 startJob(MainWindow::JobKind kind, std::function<void()> cancel = {})
    {
        return w.startJob(kind, std::move(cancel));
    }
    void finishJob() { w.finishJob(); }
    void cancelJob() { w.cancelJob(); }
    bool runAiBatch(AiBatchRun::Task task) { return w.runAiBatch(std::move(task)); }
    // What the runs over all images do with a picture's results.
    int addAnnotationsToImage(ImageEntry &entry, const QList<Annotation> &annotations)
    {
        return w.addAnnotationsToImage(entry, annotations);
    }
    void setVideoMode(bool on) { w.setVideoMode(on); }
    bool confirmUnsavedChanges(const QString &verb) { return w.confirmUnsavedChanges(verb); }
    void onClassesSelected(const QStringList &names) { w.onClassesSelected(names); }
    void bounceStep() { w.bounceStep(); }
    void applyKeypointTemplateOf(const QString &type) { w.applyKeypointTemplateOf(type); }

    // Shows a video frame on the canvas as the video player does.
    void showVideoFrame(int videoId, int frame, const QImage &pixels)
    {
        const VideoEntry *video = w.project.dataset.videoById(videoId);
        ImageEntry entry;
        entry.id = ~videoId;
        entry.filePath = video->filePath;
        entry.width = video->width;
        entry.height = video->height;
        entry.image = pixels;
        entry.labels = video->frameLabels.value(frame);
        w.currentVideoId = videoId;
        w.currentFrame = frame;
        w.displayedFrame = frame;
        w.videoMode = true;
        w.setVideoMode(true);
        w.canvas->setImage(entry);
    }

private:
    MainWindow &w;
};

} // namespace Quillmark

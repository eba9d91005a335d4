// Commands of face and pose assistance: loading the model a dialog names,
// running it on the current image as a preview that waits on the canvas until
// it is accepted or cleared, and running it over every image straight into the
// annotations.

#include "app/MainWindow.h"

#include "ai/ui/FaceAnnotationDialog.h"
#include "ai/ui/PoseAnnotationDialog.h"
#include "app/AiToolWords.h"
#include "canvas/LabelCanvas.h"
#include "dialogs/Prompts.h"
#include "dialogs/SettingsDialog.h"

#include <QFileInfo>
#include <QStatusBar>

#include <memory>

namespace Quillmark {

namespace {

// Every detection of the face tool becomes an annotation of this class, whatever class the project
// already holds.
const QString faceClass = QStringLiteral("face");
// Class given to every pose person, as faceClass is to faces.
const QString personClass = QStringLiteral("person");
const QString busyText = QStringLiteral("Please wait until the current operation has finished.");

// Converts detections one by one in their order, so the annotation at index i stands for faces[i];
// an empty list gives an empty result.
QList<Annotation> faceAnnotations(const QList<FaceDetection> &faces)
{
    QList<Annotation> annotations;
    annotations.reserve(faces.size());
    for (const FaceDetection &face : faces)
        annotations.append(faceToAnnotation(face, faceClass));
    return annotations;
}

// Same one-to-one, order-keeping conversion for pose persons, so index i of the result matches
// pendingPersons[i] when the preview is rebuilt after a visibility edit.
QList<Annotation> personAnnotations(const QList<PosePerson> &persons)
{
    QList<Annotation> annotations;
    annotations.reserve(persons.size());
    for (const PosePerson &person : persons)
        annotations.append(posePersonToAnnotation(person, personClass));
    return annotations;
}

// The work of one picture on a run's worker: the engine's results, with its
// reason when the run failed.
auto faceCompute(FaceInferencer *engine, float conf, float iou)
{
    // The lambda keeps only a raw pointer to the engine, so the engine must stay alive and
    // unreplaced until the run ends; the model-load handlers refuse while a batch runs for that
    // reason.
    return [engine, conf, iou](const QImage &picture, QString *error) {
        // The error is read right after this picture's run, so it belongs to this call and not to
        // an earlier picture.
        QList<FaceDetection> faces = engine->run(picture, conf, iou);
        *error = engine->lastError();
        return faces;
    };
}

auto poseCompute(PoseInferencer *engine, float conf, float iou, float keypointConf)
{
    // Captures the three thresholds by value when the run starts, so moving the dialog's sliders
    // during the run does not change it.
    return [engine, conf, iou, keypointConf](const QImage &picture, QString *error) {
        QList<PosePerson> persons = engine->run(picture, conf, iou, keypointConf);
        *error = engine->lastError();
        return persons;
    };
}

// The two tools in their messages.
const AiToolWords faceWords{QStringLiteral("Face"), QStringLiteral("Face Detection"), QStringLiteral("face"),
                            QStringLiteral("faces"), QString()};
// Passed to the shared finish and shortfall functions, so their messages name persons where the
// face tool's name faces.
const AiToolWords poseWords{QStringLiteral("Pose"), QStringLiteral("Pose Annotation"), QStringLiteral("person"),
                            QStringLiteral("persons"), QString()};

// A run on one image whose results wait on the canvas for review: while the
// image is still shown when they arrive, `show` puts them there; otherwise they
// are dropped and `changedMeanwhile` says so.
template <typename Result, typename Compute, typename IsShown, typename Show>
AiBatchRun::Task previewTask(int imageId, Compute compute, IsShown isShown, Show show,
                             const std::shared_ptr<bool> &changedMeanwhile)
{
    // The id list holds just this one image, so the run has a single picture.
    return AiBatchRun::makeTask<Result>({imageId}, std::move(compute),
                                        [isShown, show, changedMeanwhile](ImageEntry &target, Result &found) {
                                            // The check runs when the result arrives on the GUI
                                            // side, not when the run started: if the user moved to
                                            // another image meanwhile, the preview would land on
                                            // the wrong picture.
                                            if (!isShown(target.id)) {
                                                *changedMeanwhile = true;
                                                // Zero is counted as added, because a dropped
                                                // preview puts nothing on the canvas.
                                                return 0;
                                            }
                                            show(found);
                                            // The count is the number of results shown as preview,
                                            // not accepted; nothing is in the annotations yet.
                                            return int(found.size());
                                        });
}

} // namespace

// --- Pending results -------------------------------------------------------------

void MainWindow::forgetPendingFaces()
{
    // Only the list and the dialog are cleared; the canvas preview stays, so callers that must
    // remove it call clearPendingAnnotations themselves, as the Clear and run-all paths do.
    pendingFaces.clear();
    faceDialog->clearFaces();
}

void MainWindow::forgetPendingPersons()
{
    // Pose counterpart of forgetPendingFaces, with the same rule that the canvas is left alone.
    pendingPersons.clear();
    poseDialog->clearPersons();
}

// Drops both kinds of pending results at once; the canvas preview is not touched here.
void MainWindow::dropPendingFacePose()
{
    forgetPendingFaces();
    forgetPendingPersons();
}

void MainWindow::showPendingFaces(const QList<FaceDetection> &faces)
{
    // The canvas holds one preview: the pose preview it replaces is gone.
    forgetPendingPersons();
    // The list is kept beside the canvas copy because Accept and Clear test it to tell whether
    // this tool owns the preview.
    pendingFaces = faces;
    canvas->setPendingAnnotations(faceAnnotations(faces));
    faceDialog->setFaces(faces);
}

void MainWindow::showPendingPersons(const QList<PosePerson> &persons)
{
    // Mirrors showPendingFaces: a new pose preview ends any face preview, since the canvas holds
    // only one.
    forgetPendingFaces();
    pendingPersons = persons;
    canvas->setPendingAnnotations(personAnnotations(persons));
    poseDialog->setPersons(persons);
}

// Shared end of both single-image runs; panel is the dialog whose running state is reset.
void MainWindow::finishPreviewRun(const AiBatchRun::Summary &summary, bool changedMeanwhile, AiRunPanel *panel,
                                  const AiToolWords &words, const QString &doneText)
{
    // Reset first, so the panel is usable again on every return path below.
    panel->setRunning(false);
    // A true return ends the handling here, so neither the drop note nor the done text is shown.
    if (reportAiRunCurrentShortfall(summary, words))
        return;
    // Set by previewTask when the shown image changed before the results arrived; the results were
    // not placed on the canvas.
    if (changedMeanwhile) {
        statusBar()->showMessage(
            words.prefix +
                QStringLiteral(": another image is shown now; the %1 found were dropped.").arg(words.results),
            4000);
        return;
    }
    // Classes are synced before their colours are pushed, so a class new to the project gets a
    // colour with it.
    project.dataset.syncClassesFromAnnotations();
    pushClassColors();
    statusBar()->showMessage(doneText, 4000);
}

const ImageEntry *MainWindow::imageForRunCurrent(const QString &toolPrefix)
{
    // In video mode there is no still image to run on, so the lookup is skipped and the user is
    // asked to open an image.
    const ImageEntry *entry = videoMode ? nullptr : project.dataset.imageById(currentImageId);
    if (!entry)
        statusBar()->showMessage(toolPrefix + QStringLiteral(": please open an image first."), 3000);
    return entry;
}

void MainWindow::pushConfiguredFacePoseModels()
{
    // A configured file that does not exist would only unload a working model;
    // the one already loaded is not loaded again.
    const QString body = SettingsDialog::resolveModelPath(QStringLiteral("models/body"));
    // Three conditions stop a useless or harmful load: no configured path, a path that is not an
    // existing file, or the model already loaded under that path.
    if (!body.isEmpty() && poseDialog && QFileInfo(body).isFile() && body != poseDialog->loadedPath())
        emit poseDialog->modelSelected(body);
    const QString face = SettingsDialog::resolveModelPath(QStringLiteral("models/face"));
    if (!face.isEmpty() && faceDialog && QFileInfo(face).isFile() && face != faceDialog->loadedPath())
        emit faceDialog->modelSelected(face);
}

// --- Face ------------------------------------------------------------------------

void MainWindow::onFaceToolSelected()
{
    // Showing only when hidden, then raising and activating on each call, brings an already open
    // dialog to the front without reopening it.
    if (faceDialog->isHidden())
        faceDialog->show();
    faceDialog->raise();
    faceDialog->activateWindow();
    resetAiTool();
}

void MainWindow::handleFaceModelSelected(const QString &path)
{
    // The engine belongs to a run until it ends.
    if (isAiBatchRunning()) {
        showRefusal(busyText);
        return;
    }
    // A second request for the path already loading is ignored, so one load does not start twice.
    if (faceLoad.loading() == path)
        return;
    // The dialog reads not ready from here until finishFaceModelLoad or showFaceModel sets it
    // again.
    faceDialog->setModelReady(false, QStringLiteral("Loading model…"));
    statusBar()->showMessage(QStringLiteral("Loading face model: ") + QFileInfo(path).fileName());
    // The first callable loads the model into a fresh engine; the second receives that engine, or
    // null, which finishFaceModelLoad treats as the runtime failing to start.
    faceLoad.startEngine<FaceInferencer>(
        path, [path](FaceInferencer &engine) { return engine.loadModel(path); },
        [this, path](FaceInferencer *engine, bool) { finishFaceModelLoad(path, engine); });
}

void MainWindow::finishFaceModelLoad(const QString &path, FaceInferencer *engine)
{
    // The new engine replaces the current one even when its load failed, so the old model is then
    // lost.
    if (engine)
        faceInferencer = std::move(*engine);
    // Two failure cases: no engine at all, where the old model stays in place, or an engine whose
    // load failed, where it has replaced the old one.
    if (!engine || !faceInferencer.isReady()) {
        const QString reason = engine ? faceInferencer.lastError() : QStringLiteral("the ONNX runtime could not start");
        const QString text = QStringLiteral("Failed to load face model: ") + reason;
        // The previous model is gone too: nothing runs until a load succeeds.
        faceDialog->setLoadedPath(engine ? QString() : faceInferencer.modelPath());
        faceDialog->setModelReady(!engine && faceInferencer.isReady(), text);
        statusBar()->showMessage(text, 5000);
        return;
    }
    showFaceModel();
    statusBar()->showMessage(QStringLiteral("Face model: ") + QFileInfo(path).fileName(), 3000);
}

void MainWindow::showFaceModel()
{
    // With no usable model the dialog shows neither a path nor a status text.
    if (!faceInferencer.isReady()) {
        faceDialog->setLoadedPath(QString());
        faceDialog->setModelReady(false, QString());
        return;
    }
    faceDialog->setLoadedPath(faceInferencer.modelPath());
    // The text tells whether the model gives landmarks or boxes alone.
    faceDialog->setModelReady(true, faceInferencer.hasLandmarks()
                                        ? QStringLiteral("✓ Model loaded  (5 landmarks)")
                                        : QStringLiteral("✓ Model loaded  (bbox only — no landmarks)"));
}

void MainWindow::onFaceRunCurrent()
{
    // Without a loaded model or while another job runs, nothing starts.
    if (!faceInferencer.isReady() || refuseWhileJobRuns())
        return;
    const ImageEntry *entry = imageForRunCurrent(faceWords.prefix);
    if (!entry)
        return;
    // Shared between the task's result handler, which sets it, and the finished handler, which
    // reads it, so one run's outcome reaches the closing message.
    auto changedMeanwhile = std::make_shared<bool>(false);
    AiBatchRun::Task task = previewTask<QList<FaceDetection>>(
        entry->id, faceCompute(&faceInferencer, faceDialog->confidence(), faceDialog->iouThreshold()),
        [this](int id) { return isImageShown(id); },
        [this](const QList<FaceDetection> &faces) { showPendingFaces(faces); }, changedMeanwhile);
    // The text is built when the run ends, after showPendingFaces has filled pendingFaces, so the
    // count is this run's, unless the results were dropped.
    task.finished = [this, changedMeanwhile](const AiBatchRun::Summary &summary) {
        finishPreviewRun(summary, *changedMeanwhile, faceDialog, faceWords,
                         QStringLiteral("Face: %1 face(s) detected.  Click Accept to save.").arg(pendingFaces.size()));
    };
    resumeAiEngines();
    startAiRun(std::move(task), faceDialog, QStringLiteral("Running face inference…"), false);
}

void MainWindow::onFaceAccept()
{
    if (pendingFaces.isEmpty())
        return;
    if (canvas->pendingAnnotationList().isEmpty()) {
        // Nothing of the preview is left on the canvas to accept.
        forgetPendingFaces();
        return;
    }
    // Moves what is left of the preview into the image's annotations, then forgets the pending
    // list and clears the dialog.
    canvas->acceptPendingAnnotations();
    forgetPendingFaces();
    statusBar()->showMessage(QStringLiteral("Face annotations accepted."), 2000);
}

void MainWindow::onFaceClear()
{
    // The canvas is cleared only when the preview is the face tool's; a pose preview on the canvas
    // is left alone.
    if (!pendingFaces.isEmpty())
        canvas->clearPendingAnnotations();
    forgetPendingFaces();
    statusBar()->showMessage(QStringLiteral("Face preview cleared."), 2000);
}

void MainWindow::onFaceRunAll()
{
    if (!faceInferencer.isReady() || refuseWhileJobRuns())
        return;
    if (project.dataset.images.isEmpty()) {
        statusBar()->showMessage(faceWords.noImagesText(), 4000);
        return;
    }
    // Unlike the preview run, results go straight into each image's annotations, with no review
    // step.
    AiBatchRun::Task task = AiBatchRun::makeTask<QList<FaceDetection>>(
        allImageIds(), faceCompute(&faceInferencer, faceDialog->confidence(), faceDialog->iouThreshold()),
        [this](ImageEntry &entry, QList<FaceDetection> &faces) {
            // The shown image's preview would now add its faces a second time.
            if (!pendingFaces.isEmpty() && isImageShown(entry.id)) {
                canvas->clearPendingAnnotations();
                forgetPendingFaces();
            }
            // The return value is what the run counts as added for this image and sums into
            // summary.added.
            return addAnnotationsToImage(entry, faceAnnotations(faces));
        });
    task.finished = [this](const AiBatchRun::Summary &summary) {
        finishAiRunOverAll(
            summary, faceDialog, faceWords,
            QStringLiteral("Face: added %1 face(s) across %2 image(s).").arg(summary.added).arg(summary.total), 5000);
    };
    resumeAiEngines();
    startAiRun(std::move(task), faceDialog, QStringLiteral("Running face inference…"), true);
}

// --- Pose ------------------------------------------------------------------------

void MainWindow::onPoseToolSelected()
{
    if (poseDialog->isHidden())
        poseDialog->show();
    poseDialog->raise();
    poseDialog->activateWindow();
    resetAiTool();
}

void MainWindow::handlePoseModelSelected(const QString &path)
{
    // Refused for the same reason as face loads: a running batch holds a pointer to the current
    // engine.
    if (isAiBatchRunning()) {
        showRefusal(busyText);
        return;
    }
    if (poseLoad.loading() == path)
        return;
    poseDialog->setModelReady(false, QStringLiteral("Loading model…"));
    statusBar()->showMessage(QStringLiteral("Loading pose model: ") + QFileInfo(path).fileName());
    poseLoad.startEngine<PoseInferencer>(
        path, [path](PoseInferencer &engine) { return engine.loadModel(path); },
        [this, path](PoseInferencer *engine, bool) { finishPoseModelLoad(path, engine); });
}

void MainWindow::finishPoseModelLoad(const QString &path, PoseInferencer *engine)
{
    // As with faces, a failed load that returned an engine has replaced the previous model.
    if (engine)
        poseInferencer = std::move(*engine);
    if (!engine || !poseInferencer.isReady()) {
        const QString reason = engine ? poseInferencer.lastError() : QStringLiteral("the ONNX runtime could not start");
        // Only when an engine came back is the dialog cleared and given the reason; a null engine
        // is reported on the status bar alone.
        if (engine) {
            poseDialog->setLoadedPath(QString());
            poseDialog->setModelReady(false, reason);
        }
        statusBar()->showMessage(QStringLiteral("Failed to load pose model: ") + reason, 5000);
        return;
    }
    showPoseModel();
    statusBar()->showMessage(QStringLiteral("Pose model: ") + QFileInfo(path).fileName(), 3000);
}

void MainWindow::showPoseModel()
{
    poseDialog->setLoadedPath(poseInferencer.isReady() ? poseInferencer.modelPath() : QString());
    // The keypoint count and whether the model is of the palm kind are passed on every call, even
    // when no model is ready.
    poseDialog->setModelKeypoints(poseInferencer.keypointCount(), poseInferencer.kind() == PalmDetectorModel);
    poseDialog->setModelReady(poseInferencer.isReady());
}

void MainWindow::onPoseRunCurrent()
{
    // Same guard as the face run: a model must be ready and no other job running.
    if (!poseInferencer.isReady() || refuseWhileJobRuns())
        return;
    const ImageEntry *entry = imageForRunCurrent(poseWords.prefix);
    if (!entry)
        return;
    auto changedMeanwhile = std::make_shared<bool>(false);
    AiBatchRun::Task task = previewTask<QList<PosePerson>>(
        entry->id,
        poseCompute(&poseInferencer, poseDialog->confThreshold(), poseDialog->iouThreshold(),
                    poseDialog->keypointConfThreshold()),
        [this](int id) { return isImageShown(id); },
        [this](const QList<PosePerson> &persons) { showPendingPersons(persons); }, changedMeanwhile);
    // As for faces, the person count is read when the run ends, from the list showPendingPersons
    // filled.
    task.finished = [this, changedMeanwhile](const AiBatchRun::Summary &summary) {
        finishPreviewRun(
            summary, *changedMeanwhile, poseDialog, poseWords,
            QStringLiteral("Pose: %1 person(s) detected.  Click Accept to save.").arg(pendingPersons.size()));
    };
    resumeAiEngines();
    startAiRun(std::move(task), poseDialog, QStringLiteral("Running pose inference…"), false);
}

// An index out of range in either list is ignored; for example personIdx 2 with two pending
// persons changes nothing.
void MainWindow::showPendingPoseResults(int personIdx, int kpIdx, int newVis)
{
    if (personIdx < 0 || personIdx >= pendingPersons.size())
        return;
    PosePerson &person = pendingPersons[personIdx];
    if (kpIdx < 0 || kpIdx >= person.keypoints.size())
        return;
    person.keypoints[kpIdx].visibility = newVis;
    // The preview is rebuilt from every pending person, not only the edited one.
    canvas->setPendingAnnotations(personAnnotations(pendingPersons));
}

void MainWindow::onPoseAccept()
{
    if (pendingPersons.isEmpty())
        return;
    // When the canvas no longer holds any of the preview, there is nothing to accept and only the
    // list is dropped.
    if (canvas->pendingAnnotationList().isEmpty()) {
        forgetPendingPersons();
        return;
    }
    canvas->acceptPendingAnnotations();
    forgetPendingPersons();
    statusBar()->showMessage(QStringLiteral("Pose annotations accepted."), 2000);
}

void MainWindow::onPoseClear()
{
    // Cleared only when the preview belongs to the pose tool, so a face preview survives a pose
    // Clear.
    if (!pendingPersons.isEmpty())
        canvas->clearPendingAnnotations();
    forgetPendingPersons();
    statusBar()->showMessage(QStringLiteral("Pose preview cleared."), 2000);
}

void MainWindow::onPoseRunAll()
{
    if (!poseInferencer.isReady() || refuseWhileJobRuns())
        return;
    if (project.dataset.images.isEmpty()) {
        statusBar()->showMessage(poseWords.noImagesText(), 4000);
        return;
    }
    AiBatchRun::Task task = AiBatchRun::makeTask<QList<PosePerson>>(
        allImageIds(),
        poseCompute(&poseInferencer, poseDialog->confThreshold(), poseDialog->iouThreshold(),
                    poseDialog->keypointConfThreshold()),
        [this](ImageEntry &entry, QList<PosePerson> &persons) {
            // The shown image's pose preview is removed before its persons are added, so they are
            // not added twice by a later Accept.
            if (!pendingPersons.isEmpty() && isImageShown(entry.id)) {
                canvas->clearPendingAnnotations();
                forgetPendingPersons();
            }
            return addAnnotationsToImage(entry, personAnnotations(persons));
        });
    // The closing text counts images, not persons.
    task.finished = [this](const AiBatchRun::Summary &summary) {
        // summary.total is the number of images the run went through.
        finishAiRunOverAll(summary, poseDialog, poseWords,
                           QStringLiteral("Pose: processed %1 image(s).").arg(summary.total), 4000);
    };
    resumeAiEngines();
    startAiRun(std::move(task), poseDialog, QStringLiteral("Running pose inference…"), true);
}

} // namespace Quillmark

// The project commands of the main window: new, open, save, close, type
// change and the unsaved-changes question; image navigation with background
// loading; removal, bulk class assignment, the class gate and the write-back of
// canvas edits; and one session end to end.

#include "AppTestSupport.h"
#include "MainWindowTestAccess.h"
#include "ImageFileBytes.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"

#include "canvas/Tool.h"
#include "chrome/SideToolBar.h"
#include "chrome/ToolBar.h"
#include "dialogs/ClassesPage.h"
#include "dialogs/ObjectDetectionWizard.h"
#include "dialogs/ProjectTypeDialog.h"
#include "dialogs/SetupPage.h"
#include "formats/QpkgHandler.h"
#include "model/MissingMediaCheck.h"
#include "model/ProjectFile.h"
#include "model/StoredImageBytes.h"
#include "app/PictureDecodeQueue.h"
#include "panels/AnnotationPanel.h"
#include "panels/FilmStrip.h"
#include "panels/ImageListPanel.h"
#include "panels/ThumbnailReader.h"
#include "panels/VideoScrubber.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QSaveFile>
#include <QSemaphore>
#include <QStatusBar>
#include <QThread>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace Quillmark;
using namespace AppTest;

namespace {

// Reads the whole file at `path`. A file that cannot be opened yields an empty array, so a missing
// file compares equal to empty bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Encodes a `w` x `h` image filled with `color` in the named format ("JPG" or "PNG" here), at 32 x
// 24 unless sizes are given. The tests use these bytes as stored media and compare the extracted
// files against them.
QByteArray encoded(const QColor &color, const char *format, int w = 32, int h = 24)
{
    return QmTest::filledImageBytes(w, h, color, format);
}

// A project of four images on disk (A, B, C, D = ids 0..3), typed and saved.
void fourImageProject(MainWindowTestAccess &access, const QTemporaryDir &dir)
{
    // Each file is written 80 x 60 and gray. The dataset entries are made in this order, so the
    // rows of the removal tests name them A to D.
    const QStringList names = {"A.png", "B.png", "C.png", "D.png"};
    for (const QString &name : names)
        access.project().dataset.addImage(imageEntry(writeImage(QDir(dir.path()), name, 80, 60, Qt::gray), 80, 60));
    // A type and a class are both set, so the window treats the project as ready for drawing.
    // Neither is asked for on screen.
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    // Only the path is stored; no file is written there.
    access.projectPath() = dir.filePath(QStringLiteral("four.qmk"));
    // Pushes the dataset built above into the list, canvas and labels. Until this runs the window
    // still shows its earlier state. updateTitle then rebuilds the title from the new project
    // path.
    access.refreshUi();
    access.updateTitle();
}

// The media check of an opened project has looked at every file and is about
// to answer; it waits a while there, so that the window can take it away.
QSemaphore mediaCheckAnswering;
// Released by the test once the window has dropped the check. The hook waits on it for at most
// patienceMs, so a failed test cannot leave the worker blocked for good.
QSemaphore mediaCheckMayAnswer;
// Held through a shared_ptr so each worker thread's end signal can keep it after the test has
// moved on. The test acquires it to learn that the check's worker thread has ended.
auto mediaCheckEnded = std::make_shared<QSemaphore>();
// Installed as MissingMediaCheck's before-finished hook, so it runs on the check's worker. It
// first tells the test the answer is ready, then holds the answer back until the test releases
// mediaCheckMayAnswer or the patience time runs out.
void pauseBeforeMediaCheckAnswer()
{
    // Thread-local, so each worker that runs the hook gets its own signal, and it is destroyed
    // only when that worker thread ends.
    thread_local QmTest::ThreadEndSignal endOfThread;
    endOfThread.ended = mediaCheckEnded;
    mediaCheckAnswering.release();
    mediaCheckMayAnswer.tryAcquire(1, QmTest::patienceMs);
}

// Stored picture bytes whose reads on a worker wait at a gate, counting how
// many wait at once: the decodes a window has in flight. Reads on the GUI
// thread and on the film strip's thumbnail threads pass at once.
struct DecodeGate {
    // One permit per read allowed through. The test releases permits to let gated reads finish.
    QSemaphore open;
    // The number of gated reads waiting at this moment: the decodes the window has in flight.
    std::atomic<int> inFlight{0};
    // The highest value inFlight has reached, so a test can check that no more than N reads ever
    // waited at once.
    std::atomic<int> peak{0};
    // Reads that passed the gate. Reads of pictures the window skipped never add to it.
    std::atomic<int> reads{0};
};

// Serves fixed bytes as a stored picture, but makes worker reads pass through a shared DecodeGate.
// Several entries can share one gate, which then counts their reads together.
class GatedBytes : public StoredImageBytes {
public:
    // The gate is shared so that the test and every entry built from it see the same counters.
    GatedBytes(std::shared_ptr<DecodeGate> gate, QByteArray bytes) : gate(std::move(gate)), bytes(std::move(bytes)) {}
    // Gated reads block until the test releases a permit. They count themselves in flight while
    // they wait.
    QByteArray read() const override
    {
        // GUI-thread and thumbnail reads skip the gate. Otherwise the film strip's previews and
        // the synchronous reads would fill the counters and block the GUI thread.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()
            || QThread::currentThread()->objectName() == ThumbnailReader::threadName)
            return bytes;
        // Counted before the wait, so inFlight includes every read that is blocked at the gate.
        const int now = ++gate->inFlight;
        // Raises peak to `now` without a lock. On failure compare_exchange_weak reloads `seen`,
        // and the loop ends once peak is at least `now`. For example, if two reads reach now = 2
        // with peak at 1, one stores 2 and the other then sees 2 and stops.
        for (int seen = gate->peak; now > seen && !gate->peak.compare_exchange_weak(seen, now);) {
        }
        // Blocks this worker until the test releases a permit.
        gate->open.acquire();
        // Counted only after the gate opens, so a read still waiting does not count as done.
        ++gate->reads;
        // Leaves the in-flight count before returning, so inFlight drops back to 0 once every read
        // has passed.
        --gate->inFlight;
        return bytes;
    }

private:
    std::shared_ptr<DecodeGate> gate;
    QByteArray bytes;
};

// Records whether the folder a folder picker was to start in exists: the
// picker takes no folder that does not.
class FolderPickerPrompts : public QmTest::ScriptedPrompts {
public:
    // One entry per folder-picker call, true when the start folder was a folder at the moment the
    // picker opened.
    QList<bool> startFolderExisted;
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                 QFileDialog::Options options) override
    {
        // Checked before the scripted answer is returned, so the result reflects the folder as the
        // window left it for the picker.
        startFolderExisted.append(QFileInfo(dir).isDir());
        return ScriptedPrompts::getExistingDirectory(parent, caption, dir, options);
    }
};

// Whether the canvas, the current image and the Files list's current row all
// name `id`; a description of the three when not.
QString outOfStep(MainWindow &window, int id)
{
    // The Files list keeps the image id in Qt::UserRole of its current row.
    const QModelIndex row = window.imageList()->listView()->currentIndex();
    const std::optional<int> shown = window.labelCanvas()->displayedEntryId();
    // An invalid current row is reported as "none" rather than as id 0.
    const QString listed = row.isValid() ? QString::number(row.data(Qt::UserRole).toInt()) : QStringLiteral("none");
    const QString canvas = shown ? QString::number(*shown) : QStringLiteral("none");
    // All three must agree, and the list row must be valid: the current image, the canvas and the
    // list's current row. Only then is the empty string returned.
    if (window.currentImage() == id && shown == id && row.isValid() && row.data(Qt::UserRole).toInt() == id)
        return {};
    // A message such as "expected 3: current 1, canvas 1, list none", so a failing step shows
    // which of the three lagged behind.
    return QStringLiteral("expected %1: current %2, canvas %3, list %4")
        .arg(id)
        .arg(window.currentImage())
        .arg(canvas, listed);
}

// Six images with pixels in memory; 0, 2 and 5 hold an annotation.
void sixImagesSomeLabelled(MainWindowTestAccess &access)
{
    // Ids 0 to 5 follow insertion order. The filter tests rely on that: labelled 0, 2 and 5,
    // unlabelled 1, 3 and 4.
    for (int i = 0; i < 6; ++i) {
        const bool labelled = i == 0 || i == 2 || i == 5;
        // Each image holds its 40 x 30 pixels in memory, so selecting one shows it without a
        // background decode.
        access.project().dataset.addImage(memoryImage(QStringLiteral("m%1.png").arg(i), 40, 30, Qt::gray,
                                                      labelled ? QList<Annotation>{box({1, 1, 5, 5})}
                                                               : QList<Annotation>{}));
    }
    // Typed and given a class, so edits on the canvas are taken rather than stopped by the class
    // gate.
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    access.refreshUi();
}

} // namespace

// Each private slot is one Qt Test case, and each `_data` slot fills the rows its namesake runs
// once per row. init runs before every row.
class TestProjectCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();
    void newProjectFromWizardAnswers_data();
    void newProjectFromWizardAnswers();
    void cancelledWizardLeavesTheProject();
    void wizardSaveLocationNeverReplacesSilently();
    void everyTypeStartsInADrawingTool_data();
    void everyTypeStartsInADrawingTool();
    void failedFirstSaveCountsAsUnsaved();
    void openRunsOnAWorker();
    void failedOpenKeepsTheProject();
    void failedOpenSaysWhy_data();
    void failedOpenSaysWhy();
    void openTellsOfMovedMediaAndKeepsTheirLabels();
    void editsWhileOpeningAreAskedAbout_data();
    void editsWhileOpeningAreAskedAbout();
    void hangingOpenCanBeCancelled();
    void closingWhileAnOpenHangs_data();
    void closingWhileAnOpenHangs();
    void openInfersTheType();
    void saveAndSaveAs();
    void extractEmbeddedMedia();
    void packageImagesAreShownAndExtracted();
    void failedExtractionKeepsTheMedia();
    void editDuringASlowLoadStaysWithTheShownImage();
    void staleLoadIsDropped();
    void pictureOfAnEarlierProjectNeverLands();
    void videoModeKeepsTheFrameOnTheCanvas();
    void nextPreviousApproveDiscard();
    void removeImages_data();
    void removeImages();
    void removeImageQuestions();
    void removeVideos();
    void bulkClassAssignment();
    void classGatePrompts();
    void defineAClassDialog();
    void projectTypeChange();
    void videoFrameWriteBack();
    void classEditsReachTheShownImage();
    void mediaCheckTakenAwayBeforeItsAnswer();
    void openedFileAsksNothingUntilChanged_data();
    void openedFileAsksNothingUntilChanged();
    void packageSavedAsProjectOffersAFolderThatExists_data();
    void packageSavedAsProjectOffersAFolderThatExists();
    void filteredListStepsWithTheCanvas();
    void removingTheShownItemKeepsListAndCanvasTogether();
    void picturesDecodeAFewAtATime();
    void stalledDecodeFreesItsPlace();
    void endToEndSession();

private:
    // Scripted answers for every dialog the window asks through Prompts. A test queues the answers
    // in the order the window asks, then reads the recorded calls back.
    QmTest::ScriptedPrompts prompts;
};

// Each case starts with no queued answers and no recorded calls. The scripted prompts are
// reinstalled here because one case swaps in its own prompts object.
void TestProjectCommands::init()
{
    prompts.calls.clear();
    prompts.answers.clear();
    Prompts::setOverride(&prompts);
    // Clears stored settings such as lastProjectDir, so a folder saved by an earlier case cannot
    // change where the next dialog starts. openRunsOnAWorker expects the home folder.
    QSettings().clear();
}

// Four commands times five answers gives twenty rows. Only "discard" and a successful "save" let
// the command go on.
void TestProjectCommands::unsavedChangesQuestion_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("goesOn");
    const QStringList commands = {"new", "open", "close", "exit"};
    for (const QString &command : commands) {
        QTest::addRow("%s, discard", qPrintable(command)) << command << "discard" << true;
        QTest::addRow("%s, cancel", qPrintable(command)) << command << "cancel" << false;
        QTest::addRow("%s, save", qPrintable(command)) << command << "save" << true;
        QTest::addRow("%s, save cancelled", qPrintable(command)) << command << "save cancelled" << false;
        QTest::addRow("%s, save fails", qPrintable(command)) << command << "save fails" << false;
    }
}

void TestProjectCommands::unsavedChangesQuestion()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);

    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().name = QStringLiteral("Mine");
    access.project().projectType = QStringLiteral("object_detection");
    access.modified() = true;
    // A writable file path, used when the answer is "save", so the save runs without a file
    // dialog.
    const QString savedPath = dir.filePath(QStringLiteral("mine.qmk"));
    if (answer == "save")
        access.projectPath() = savedPath;
    if (answer == "save fails")
        access.projectPath() = dir.path(); // a folder cannot be written as a file
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The answer to the Unsaved Changes question. "save cancelled" and "save fails" also answer
    // Save; they differ in what follows.
    prompts.answers.enqueue(int(answer == "discard" ? QMessageBox::Discard
                                : answer == "cancel" ? QMessageBox::Cancel
                                                     : QMessageBox::Save));
    // With no path set, Save asks for a file name. The empty answer cancels that dialog, so the
    // command stops.
    if (answer == "save cancelled")
        prompts.answers.enqueue(QString());

    bool wizardShown = false;
    // The wizard, if it opens, is rejected at once. It opens only when the question let the
    // command go on.
    if (command == "new") {
        onNextModal([&wizardShown](QWidget *modal) {
            wizardShown = qobject_cast<ObjectDetectionWizard *>(modal) != nullptr;
            static_cast<QDialog *>(modal)->reject();
        });
        window.onNewProject();
        // A wizard shown was answered inside the command; the step waiting
        // for one that did not come finds none.
        QCOMPARE(wizardShown, goesOn);
        QCoreApplication::processEvents();
    } else if (command == "open") {
        // After a Discard or a Save, the first open dialog the window shows is the last recorded
        // call. After a stop, the last call is the question or the save dialog.
        prompts.answers.enqueue(QString()); // the open dialog, cancelled
        window.onOpenProject();
        QCOMPARE(prompts.calls.constLast().kind == QLatin1String("open"), goesOn);
    } else if (command == "close") {
        // A project closed for real is replaced by an empty one, so its type string is empty.
        window.onCloseProject();
        QCOMPARE(window.currentProject().projectType.isEmpty(), goesOn);
    } else {
        // close() returns whether the window accepted the close event. A refused close leaves the
        // window shown, as checked below.
        QCOMPARE(window.close(), goesOn);
    }

    // Every row starts with unsaved changes, so the first call is always this question.
    const QmTest::PromptCall question = prompts.calls.at(0);
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    // Open and close both close the current project, so they share one wording.
    const QString verb = command == "new"    ? QStringLiteral("create a new project")
                         : command == "exit" ? QStringLiteral("exit")
                                             : QStringLiteral("close the project");
    QCOMPARE(question.text, QStringLiteral("You have unsaved changes. Save before you %1?").arg(verb));
    if (answer == "save") {
        QVERIFY(QFileInfo::exists(savedPath));
        // Proves the Save answer wrote a real project file at the known path.
        QCOMPARE(loadProjectFile(access.project(), savedPath), true);
    }
    if (answer == "save cancelled")
        QCOMPARE(prompts.calls.at(1).title, QStringLiteral("Save Project"));
    if (answer == "save fails") {
        // The second call is the error box raised when a folder is written as a file.
        QCOMPARE(prompts.calls.at(1).text, QStringLiteral("Failed to save project."));
        // A failed save keeps the project modified, so the work is not taken as saved.
        QVERIFY(window.isModified());
    }
    if (!goesOn) {
        // When the command stops, the project named "Mine" is still the live one.
        QCOMPARE(window.currentProject().name, QStringLiteral("Mine"));
        if (command == "exit")
            QVERIFY(window.isVisible());
    }
}

void TestProjectCommands::newProjectFromWizardAnswers_data()
{
    // One row per project type. Each row gives the classes and keypoints in the spec, whether
    // image files are added, and whether a save path is given. It also gives the tool expected
    // after creation and the exact status message.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("classes");
    QTest::addColumn<int>("keypoints");
    QTest::addColumn<bool>("withImages");
    QTest::addColumn<bool>("withSavePath");
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("message");
    QTest::newRow("classification") << "classification"
                                    << "" << 3 << 0 << false << false << int(Tool::Select)
                                    << "Image Classification project \"Untitled\" created — 3 class(es), 0 image(s).";
    // Two classes are given for pose, yet the test expects the only class to be the keypoint
    // schema's object class, "person".
    QTest::newRow("pose") << "pose" << "Gym" << 2 << 17 << false << false << int(Tool::Keypoint)
                          << "Pose Estimation project \"Gym\" created — 17 keypoints (person), 0 image(s).";
    QTest::newRow("detection with images")
        << "object_detection" << "Cars" << 1 << 0 << true << true << int(Tool::BBox)
        << "Object Detection project \"Cars\" created — 1 class(es), 3 image(s).";
    QTest::newRow("segmentation") << "segmentation" << "S" << 1 << 0 << false << false << int(Tool::Polygon)
                                  << "Instance Segmentation project \"S\" created — 1 class(es), 0 image(s).";
    QTest::newRow("face") << "face"
                          << "F" << 1 << 0 << false << false << int(Tool::BBox)
                          << "Face Detection project \"F\" created — 1 class(es), 0 image(s).";
}

// Runs createProject directly, without the wizard, on a window that holds an older, modified
// project. It checks the type, name, tool, classes, images and save state of the result.
void TestProjectCommands::newProjectFromWizardAnswers()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(int, classes);
    QFETCH(int, keypoints);
    QFETCH(bool, withImages);
    QFETCH(bool, withSavePath);
    QFETCH(int, tool);
    QFETCH(QString, message);

    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    // A leftover image and unsaved flag from an earlier project. The rows without images expect an
    // empty dataset and an unmodified window, so createProject replaces both without asking.
    access.project().dataset.addImage(imageEntry(QStringLiteral("/old/project.png"), 5, 5));
    access.modified() = true;

    NewProjectSpec spec;
    spec.projectType = type;
    spec.name = name;
    const QStringList classNames = {"dog", "cat", "bird"};
    // Class i is colored QColor(10 * i, 100, 200), so "dog", at i = 0, must come back as (0, 100,
    // 200).
    for (int i = 0; i < classes; ++i)
        spec.classes.append({classNames.at(i), QColor(10 * i, 100, 200)});
    for (int i = 0; i < keypoints; ++i)
        spec.keypointSchema.keypointNames << QStringLiteral("kp%1").arg(i);
    // Set in every row. Only the pose row has keypoints, and only there does it become the single
    // class.
    spec.keypointSchema.objectClass = QStringLiteral("person");
    if (withImages) {
        // Two readable images of known size, then a file of text bytes, so the stored sizes of all
        // three can be checked.
        spec.imagePaths << writeImage(QDir(dir.path()), QStringLiteral("a.png"), 64, 48, Qt::red)
                        << writeImage(QDir(dir.path()), QStringLiteral("b.jpg"), 30, 20, Qt::blue);
        QFile broken(dir.filePath(QStringLiteral("broken.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        spec.imagePaths << broken.fileName();
    }
    if (withSavePath)
        spec.savePath = dir.filePath(QStringLiteral("cars.qmk"));

    // Creates the project from the spec alone. No prompt answers are queued, because this path
    // shows no dialog when the save succeeds.
    window.createProject(spec);

    const Project &project = window.currentProject();
    QCOMPARE(project.projectType, type);
    QCOMPARE(project.name, name);
    QCOMPARE(statusText(window), message);
    // Both the side bar and the canvas must hold the tool for the type; a mismatch would draw with
    // a tool the bar does not show.
    QCOMPARE(window.sideToolBarWidget()->tool(), tool);
    QCOMPARE(window.labelCanvas()->currentTool(), tool);
    if (keypoints > 0) {
        QCOMPARE(project.dataset.classColors.keys(), QStringList{QStringLiteral("person")});
        QCOMPARE(project.dataset.keypointSchema.keypointNames.size(), keypoints);
    } else {
        QCOMPARE(project.dataset.classColors.size(), classes);
        if (classes > 0)
            QCOMPARE(project.dataset.classColors.value(QStringLiteral("dog")), QColor(0, 100, 200));
    }
    if (withImages) {
        QCOMPARE(project.dataset.images.size(), 3);
        QCOMPARE(QSize(project.dataset.images.at(0).width, project.dataset.images.at(0).height), QSize(64, 48));
        QCOMPARE(QSize(project.dataset.images.at(1).width, project.dataset.images.at(1).height), QSize(30, 20));
        // An unreadable image is stored as 0 x 0, never -1.
        QCOMPARE(QSize(project.dataset.images.at(2).width, project.dataset.images.at(2).height), QSize(0, 0));
        // The progress bar is hidden again once createProject returns, and the first image is
        // already current.
        QVERIFY(!window.progressBarWidget()->isVisibleTo(&window));
        QCOMPARE(window.currentImage(), 0);
    } else {
        QVERIFY(project.dataset.images.isEmpty());
        QCOMPARE(window.currentImage(), -1);
    }
    // Empty when the spec had no save path; only a given path is written.
    QCOMPARE(window.currentProjectPath(), spec.savePath);
    QCOMPARE(QFileInfo::exists(spec.savePath), withSavePath);
    // A fresh project counts as unmodified even when it was never written to disk.
    QVERIFY(!window.isModified());
}

void TestProjectCommands::cancelledWizardLeavesTheProject()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().name = QStringLiteral("Keep");
    access.project().projectType = QStringLiteral("face");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Rejected at once; the project set above must survive the cancelled wizard.
    onNextModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    window.onNewProject();
    QCOMPARE(window.currentProject().name, QStringLiteral("Keep"));
    QCOMPARE(window.currentProject().projectType, QStringLiteral("face"));
}

void TestProjectCommands::wizardSaveLocationNeverReplacesSilently()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("cars.qmk"));
    QVERIFY(writeFile(target, "someone's project"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The user types "cars" in the wizard's save dialog: the project file would
    // be "cars.qmk", which exists. The first time they keep it, then replace it.
    for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
        // Cleared each round so the two calls of that round are at index 0 and 1.
        prompts.calls.clear();
        // The save dialog's answer, a name without the suffix. The window adds ".qmk" and finds
        // the existing file.
        prompts.answers.enqueue(dir.filePath(QStringLiteral("cars")));
        // The answer to the replace question: No in the first round, Yes in the second.
        prompts.answers.enqueue(answer);
        QString savePathShown = QStringLiteral("unset");
        // Steps the wizard by hand: the first page, a name, Browse, which triggers both prompts,
        // then a template class, and on to Finish. It records what the save-path field shows after
        // Browse.
        onNextModal([&savePathShown](QWidget *modal) {
            auto *wizard = qobject_cast<ObjectDetectionWizard *>(modal);
            QVERIFY(wizard);
            wizard->next();
            wizard->setupPage()->nameEdit()->setText(QStringLiteral("Cars"));
            // The Browse button is found by its text; if that text changes, no click happens and
            // the prompt counts below fail.
            for (QPushButton *button : wizard->setupPage()->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("Browse…"))
                    button->click();
            }
            savePathShown = wizard->setupPage()->savePathEdit()->text();
            wizard->next();
            // The wizard's first template class, so the project has a class to finish with.
            wizard->classesPage()->addTemplateClasses(0);
            wizard->next();
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        window.onNewProject();

        // Exactly two calls: the save dialog and the replace question. No further prompt, such as
        // a second save dialog, may follow.
        QCOMPARE(prompts.calls.size(), 2);
        QCOMPARE(prompts.calls.at(1).kind, QStringLiteral("question"));
        QCOMPARE(prompts.calls.at(1).text, QStringLiteral("cars.qmk already exists.\nDo you want to replace it?"));
        QCOMPARE(window.currentProject().name, QStringLiteral("Cars"));
        // After No, the path field stays empty, the existing bytes are untouched, and the project
        // is created without a file.
        if (answer == int(QMessageBox::No)) {
            QVERIFY(savePathShown.isEmpty());
            QCOMPARE(readAll(target), QByteArray("someone's project"));
            QVERIFY(window.currentProjectPath().isEmpty());
        } else {
            // After Yes, the field shows the full path with ".qmk", and the file now holds the new
            // project.
            QCOMPARE(savePathShown, target);
            QCOMPARE(window.currentProjectPath(), target);
            Project written;
            QVERIFY(loadProjectFile(written, target));
            QCOMPARE(written.name, QStringLiteral("Cars"));
        }
    }
}

void TestProjectCommands::everyTypeStartsInADrawingTool_data()
{
    QTest::addColumn<QString>("type");
    // The ids of the tools the side bar offers for this type, as listed in each row. The expected
    // starting tool must be one of them.
    QTest::addColumn<QList<int>>("offered");
    QTest::addColumn<int>("tool");
    QTest::newRow("object_detection") << "object_detection" << QList<int>{0, 1, 5} << int(Tool::BBox);
    QTest::newRow("segmentation") << "segmentation" << QList<int>{0, 2, 5} << int(Tool::Polygon);
    QTest::newRow("semantic_segmentation") << "semantic_segmentation" << QList<int>{0, 2, 5} << int(Tool::Polygon);
    QTest::newRow("pose") << "pose" << QList<int>{0, 3, 6} << int(Tool::Keypoint);
    QTest::newRow("face") << "face" << QList<int>{0, 1, 3, 7} << int(Tool::BBox);
    QTest::newRow("classification") << "classification" << QList<int>{0} << int(Tool::Select);
}

void TestProjectCommands::everyTypeStartsInADrawingTool()
{
    QFETCH(QString, type);
    QFETCH(QList<int>, offered);
    QFETCH(int, tool);

    QTemporaryDir dir;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    NewProjectSpec spec;
    spec.projectType = type;
    spec.name = QStringLiteral("New");
    // The face row's class is "face", because the face branch below checks that a drawn box gets
    // that class.
    spec.classes = {{type == QLatin1String("face") ? QStringLiteral("face") : QStringLiteral("thing"), Qt::red}};
    // A 400 x 300 image, large enough for the 100 x 80 box drawn in the face branch.
    spec.imagePaths << writeImage(QDir(dir.path()), QStringLiteral("a.png"), 400, 300, Qt::gray);
    spec.savePath = dir.filePath(QStringLiteral("new.qmk"));
    window.createProject(spec);

    // A tool the side bar offers (its button enabled and checked) and the canvas
    // acts on.
    LabelCanvas *canvas = window.labelCanvas();
    QCOMPARE(canvas->currentTool(), tool);
    QCOMPARE(window.sideToolBarWidget()->tool(), tool);
    QVERIFY(offered.contains(tool));
    QVERIFY(window.sideToolBarWidget()->button(tool)->isEnabled());
    QVERIFY(window.sideToolBarWidget()->button(tool)->isChecked());

    // A new face project draws boxes at once, before any face model is chosen.
    if (type == QLatin1String("face")) {
        // Waits for image 0's pixels to reach the canvas, so the drag below lands on an image.
        QTRY_COMPARE(canvas->displayedEntryId(), 0);
        // A drag from (40, 40) to (140, 120). The test expects one bounding box of class "face" in
        // image 0.
        drawBox(canvas, {40, 40}, {140, 120});
        QCOMPARE(window.currentProject().dataset.images.at(0).labels.size(), 1);
        QCOMPARE(window.currentProject().dataset.images.at(0).labels.at(0).kind, int(BoundingBox));
        QCOMPARE(window.currentProject().dataset.images.at(0).labels.at(0).className, QStringLiteral("face"));
    }
}

void TestProjectCommands::failedFirstSaveCountsAsUnsaved()
{
    QTemporaryDir dir;
    MainWindow window;
    NewProjectSpec spec;
    spec.projectType = QStringLiteral("object_detection");
    spec.classes = {{QStringLiteral("car"), QColor(Qt::red)}};
    // The spec still carries one class, which must survive the failed write.
    spec.savePath = dir.path(); // a folder cannot be written as a file
    window.createProject(spec);
    // The error appears as a prompt, so the failure is not silent.
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("Failed to save project."));
    // The failed path is not kept and the project stays modified, so a later close or save asks
    // again.
    QVERIFY(window.currentProjectPath().isEmpty());
    QVERIFY(window.isModified());
    QCOMPARE(window.currentProject().dataset.classColors.size(), 1);
}

void TestProjectCommands::openRunsOnAWorker()
{
    QTemporaryDir dir;
    Project saved;
    saved.name = QStringLiteral("Opened");
    saved.projectType = QStringLiteral("object_detection");
    // x.png carries one box and y.png none; after the open the canvas must show x.png with exactly
    // one annotation.
    saved.dataset.addImage(imageEntry(writeImage(QDir(dir.path()), QStringLiteral("x.png"), 40, 30, Qt::green), 40,
                                      30, {box({1, 2, 10, 10})}));
    saved.dataset.addImage(imageEntry(writeImage(QDir(dir.path()), QStringLiteral("y.png"), 40, 30, Qt::blue), 40, 30));
    const QString path = dir.filePath(QStringLiteral("saved.qmk"));
    QVERIFY(saveProjectFile(saved, path));

    MainWindow window;
    MainWindowTestAccess access(window);
    // A name that differs from the saved one, so the checks can tell the live project from the one
    // being opened.
    access.project().name = QStringLiteral("Before");
    prompts.answers.enqueue(path);
    window.onOpenProject();

    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Open Project"));
    QCOMPARE(prompts.calls.at(0).extra, QStringLiteral("Quillmark Project (*.qmk)"));
    // The dialog's start folder is the home folder, because init cleared the stored
    // lastProjectDir.
    QCOMPARE(prompts.calls.at(0).text, QDir::homePath());
    // Until the worker is done the live project is untouched and the bars wait.
    QVERIFY(window.isJobRunning());
    QCOMPARE(window.currentProject().name, QStringLiteral("Before"));
    QCOMPARE(statusText(window), QStringLiteral("Opening project…"));
    QVERIFY(window.toolBarWidget()->isBusy());
    QVERIFY(window.progressBarWidget()->isVisibleTo(&window));

    // The open ends on its own once the worker reads the file; QTRY polls until then.
    QTRY_VERIFY(!window.isJobRunning());
    QCOMPARE(window.currentProject().name, QStringLiteral("Opened"));
    QCOMPARE(window.currentProject().dataset.images.size(), 2);
    QCOMPARE(window.currentProjectPath(), path);
    QVERIFY(!window.isModified());
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(!window.progressBarWidget()->isVisibleTo(&window));
    QCOMPARE(statusText(window), QStringLiteral("Opened: saved.qmk  (2 images)"));
    // The title shows the project name, then an em dash and the file name.
    QCOMPARE(window.windowTitle(), QStringLiteral("Quillmark 1.2.0  |  Opened \u2014 saved.qmk"));
    // The folder of the opened file is remembered for the next file dialog.
    QCOMPARE(QSettings().value(QStringLiteral("lastProjectDir")).toString(), dir.path());
    // The first image is shown after the worker's result lands, and its single box is loaded on
    // the canvas.
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 0);
    QCOMPARE(window.labelCanvas()->annotations().size(), 1);
}

// Files moved or deleted after the project was saved: the user is told at
// open which ones, and a save keeps their annotations and paths.
void TestProjectCommands::openTellsOfMovedMediaAndKeepsTheirLabels()
{
    QTemporaryDir dir;
    Project saved;
    saved.projectType = QStringLiteral("object_detection");
    // kept.png holds one box and moved.png two, so the save after the open can prove that the
    // labels of a missing file survive.
    const QString kept = writeImage(QDir(dir.path()), QStringLiteral("kept.png"), 40, 30, Qt::green);
    const QString moved = writeImage(QDir(dir.path()), QStringLiteral("moved.png"), 40, 30, Qt::blue);
    saved.dataset.addImage(imageEntry(kept, 40, 30, {box({1, 2, 10, 10})}));
    saved.dataset.addImage(imageEntry(moved, 40, 30, {box({3, 4, 10, 10}), box({5, 6, 7, 8})}));
    // A video file that is never written, so it is missing from the start and is named in the
    // warning too.
    VideoEntry video;
    video.filePath = dir.filePath(QStringLiteral("gone.mp4"));
    video.frameCount = 10;
    video.frameLabels.insert(2, {box({1, 1, 5, 5})});
    saved.dataset.addVideo(video);
    const QString path = dir.filePath(QStringLiteral("saved.qmk"));
    QVERIFY(saveProjectFile(saved, path));
    // Moved away after the save, so the project file still names moved.png.
    QVERIFY(QFile::rename(moved, dir.filePath(QStringLiteral("elsewhere.png"))));

    MainWindow window;
    prompts.answers.enqueue(path);
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    // The project shows before its files are looked at; the answer follows.
    QTRY_COMPARE(prompts.calls.size(), 2);
    const QmTest::PromptCall told = prompts.calls.at(1);
    QCOMPARE(told.kind, QStringLiteral("warning"));
    QCOMPARE(told.title, QStringLiteral("Media Not Found"));
    // Two missing files: moved.png and gone.mp4. kept.png is not named.
    QVERIFY2(told.text.startsWith(QStringLiteral("2 media file(s)")), qPrintable(told.text));
    QVERIFY(told.text.contains(QDir::toNativeSeparators(moved)));
    QVERIFY(told.text.contains(QDir::toNativeSeparators(video.filePath)));
    QVERIFY(!told.text.contains(QStringLiteral("kept.png")));
    // The list marks the missing rows, and only those.
    const QAbstractItemModel *rows = window.imageList()->listView()->model();
    QCOMPARE(rows->rowCount(), 3);
    // Rows are kept.png, moved.png, then the video; rows 1 and 2 are italic and row 0 is not.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(rows->index(row, 0).data(Qt::FontRole).value<QFont>().italic(), row != 0);

    // Saved again, nothing of the missing media is lost.
    MainWindowTestAccess(window).modified() = true;
    window.onSaveProject();
    Project back;
    QVERIFY(loadProjectFile(back, path));
    QCOMPARE(back.dataset.images.size(), 2);
    // The missing image keeps its old path and both of its boxes after the save.
    QCOMPARE(back.dataset.images.at(1).filePath, moved);
    QCOMPARE(back.dataset.images.at(1).labels.size(), 2);
    QCOMPARE(back.dataset.videos.size(), 1);
    QCOMPARE(back.dataset.videos.at(0).frameLabels.keys(), QList<int>{2});

    // Every file there: no message.
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("elsewhere.png")), moved));
    back.dataset.videos.clear();
    QVERIFY(saveProjectFile(back, path));
    prompts.calls.clear();
    prompts.answers.enqueue(path);
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    // Waits for the check to finish and go away before counting. A warning sent late would
    // otherwise be missed.
    QTRY_VERIFY(!window.findChild<MissingMediaCheck *>());
    // Only the open dialog was called: no Media Not Found warning.
    QCOMPARE(prompts.calls.size(), 1);
}

void TestProjectCommands::failedOpenSaysWhy_data()
{
    // Each row makes p.qmk a different kind of non-project, or none at all for "missing", with the
    // exact reason the error must give.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "pipe" << "\"p.qmk\" is not a regular file (it is a pipe, socket or device).";
    QTest::newRow("folder") << "folder" << "\"p.qmk\" is a folder, not a project file.";
    QTest::newRow("gone") << "missing" << "The file does not exist.";
    QTest::newRow("empty file") << "empty" << "The file is not a Quillmark project: it is damaged or of another kind.";
}

void TestProjectCommands::failedOpenSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.qmk"));
    if (kind == QLatin1String("pipe"))
        QVERIFY(!makePipe(QDir(dir.path()), QStringLiteral("p.qmk")).isEmpty());
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("p.qmk")));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(path, QByteArray()));
    MainWindow window;
    prompts.answers.enqueue(path);
    window.onOpenProject();
    // Nothing waits on the pipe: the open ends by itself.
    QTRY_VERIFY(!window.isJobRunning());
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("Failed to open project.\n\n") + reason);
    QVERIFY(window.currentProjectPath().isEmpty());
}

// A file that is not a valid project, opened over a modified project. The test expects everything
// about the current project to survive the failure.
void TestProjectCommands::failedOpenKeepsTheProject()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.qmk"));
    // The bytes "[1, 2", cut off before the array closes, which must fail the load.
    QVERIFY(writeFile(path, "[1, 2"));
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().name = QStringLiteral("Before");
    access.projectPath() = QStringLiteral("/somewhere/before.qmk");
    access.modified() = true;
    access.updateTitle();
    const QString title = window.windowTitle();
    // The first answer discards the unsaved changes to let the open start; the second is the file
    // to open.
    prompts.answers.enqueue(int(QMessageBox::Discard));
    prompts.answers.enqueue(path);
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Error"));
    QCOMPARE(prompts.calls.constLast().text,
             QStringLiteral("Failed to open project.\n\nThe file is not a Quillmark project: it is damaged or of "
                            "another kind."));
    QCOMPARE(window.currentProject().name, QStringLiteral("Before"));
    QCOMPARE(window.currentProjectPath(), QStringLiteral("/somewhere/before.qmk"));
    // The flag lifted by the Discard answer comes back after the failure, so the user's edits
    // still count as unsaved.
    QVERIFY(window.isModified());
    QCOMPARE(window.windowTitle(), title);
    QVERIFY(!window.toolBarWidget()->isBusy());
    // The list was disabled for the duration of the open and is enabled again.
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(statusText(window) != QStringLiteral("Opening project…"));
}

void TestProjectCommands::editsWhileOpeningAreAskedAbout_data()
{
    // The rows cover whether the project was modified before the open and whether an edit happens
    // during the open. They also give the answer to the question when the open finishes, -1 for
    // none expected, and whether the opened project ends up current.
    QTest::addColumn<bool>("modifiedBefore");
    QTest::addColumn<bool>("editWhileOpening");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    // With no edit during the open, finishing asks nothing, even after an earlier discard.
    QTest::newRow("no edit") << false << false << -1 << true;
    QTest::newRow("discarded before, no edit") << true << false << -1 << true;
    QTest::newRow("edit, cancel") << false << true << int(QMessageBox::Cancel) << false;
    QTest::newRow("edit, discard") << false << true << int(QMessageBox::Discard) << true;
    // Even after an earlier Discard, a new edit is asked about, and Cancel keeps the project
    // modified.
    QTest::newRow("discarded before, edit, cancel") << true << true << int(QMessageBox::Cancel) << false;
}

void TestProjectCommands::editsWhileOpeningAreAskedAbout()
{
    QFETCH(bool, modifiedBefore);
    QFETCH(bool, editWhileOpening);
    QFETCH(int, answer);
    QFETCH(bool, opened);

    QTemporaryDir dir;
    Project saved;
    saved.name = QStringLiteral("Opened");
    saved.projectType = QStringLiteral("object_detection");
    const QByteArray json = projectToJsonBytes(saved);
    // The worker waits at the file until the test writes the project into it.
    StalledProjectFile slow(dir.filePath(QStringLiteral("slow.qmk")));

    MainWindow window;
    MainWindowTestAccess access(window);
    // Ties the stalled file to this window's access before the open starts.
    slow.stallIn(access);
    ImageEntry shown = memoryImage(QStringLiteral("mem.png"), 200, 100, Qt::gray);
    access.project().dataset.addImage(shown);
    access.project().name = QStringLiteral("Before");
    access.project().projectType = QStringLiteral("object_detection");
    // When true, a Discard is queued below for the question asked before the open begins.
    access.modified() = modifiedBefore;
    access.refreshUi();
    // Image 0 must be on the canvas before the open, because the edit below is made on it.
    QCOMPARE(window.labelCanvas()->displayedEntryId(), 0);

    if (modifiedBefore)
        prompts.answers.enqueue(int(QMessageBox::Discard));
    prompts.answers.enqueue(slow.path);
    window.onOpenProject();
    QVERIFY(window.isJobRunning());
    if (editWhileOpening)
        window.labelCanvas()->setAnnotations({box({10, 10, 40, 40})});
    // Queued before finish, so the question asked when the result lands finds its answer.
    if (answer >= 0)
        prompts.answers.enqueue(answer);
    // Calls are counted from here, so only a question asked when the result arrives is counted.
    const int callsBefore = int(prompts.calls.size());
    QVERIFY(slow.finish(json));
    QTRY_VERIFY(!window.isJobRunning());

    // Exactly one question when an edit was made during the open, and none otherwise.
    QCOMPARE(int(prompts.calls.size()) - callsBefore, answer >= 0 ? 1 : 0);
    if (answer >= 0)
        QCOMPARE(prompts.calls.constLast().text,
                 QStringLiteral("You have unsaved changes. Save before you close the project?"));
    QCOMPARE(window.currentProject().name, opened ? QStringLiteral("Opened") : QStringLiteral("Before"));
    if (opened) {
        QCOMPARE(window.currentProjectPath(), slow.path);
        QVERIFY(!window.isModified());
    } else {
        // The edit is still there, and still unsaved.
        QCOMPARE(window.currentProject().dataset.images.at(0).labels.size(), 1);
        // A cancelled open keeps no path from the file that was being opened.
        QVERIFY(window.currentProjectPath().isEmpty());
        QVERIFY(window.isModified());
        QVERIFY(!window.toolBarWidget()->isBusy());
    }
}

void TestProjectCommands::hangingOpenCanBeCancelled()
{
    QTemporaryDir dir;
    // A file that never answers until the test writes it, like a stalled share.
    StalledProjectFile stalled(dir.filePath(QStringLiteral("stalled.qmk")));
    Project good;
    good.name = QStringLiteral("Good");
    good.projectType = QStringLiteral("pose");
    const QString goodPath = dir.filePath(QStringLiteral("good.qmk"));
    QVERIFY(saveProjectFile(good, goodPath));

    MainWindow window;
    MainWindowTestAccess access(window);
    stalled.stallIn(access);
    // Image 0 has one box, and the project is marked modified, so the open asks first and is then
    // cancelled.
    ImageEntry shown = memoryImage(QStringLiteral("mem.png"), 200, 100, Qt::gray, {box({10, 10, 40, 40})});
    access.project().dataset.addImage(shown);
    access.project().name = QStringLiteral("Before");
    access.project().projectType = QStringLiteral("object_detection");
    access.modified() = true;
    access.refreshUi();
    window.show();
    // Waits for the window to be active, because the focus checks below need an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    prompts.answers.enqueue(int(QMessageBox::Discard));
    prompts.answers.enqueue(stalled.path);
    window.onOpenProject();
    QVERIFY(window.isJobRunning());
    // An open can be cancelled by the user; the checks below exercise the button.
    QVERIFY(window.isJobCancellable());

    // The styled status bar shows Cancel beside the progress, whole.
    QPushButton *cancel = window.jobCancelButtonWidget();
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(cancel->isEnabled());
    // The whole button lies inside the status bar and is not squeezed below its size hint.
    QVERIFY(window.statusBar()->rect().contains(cancel->geometry()));
    QVERIFY(cancel->width() >= cancel->sizeHint().width());
    QVERIFY(window.toolBarWidget()->isBusy());

    // A click ends the wait at once and leaves the keyboard with the canvas.
    window.labelCanvas()->setFocus();
    // Waits until the canvas has focus, so the check after the click is about the click and not
    // about timing.
    QTRY_VERIFY(window.labelCanvas()->hasFocus());
    // A click on Cancel ends the job at once. No QTRY is needed for the checks that follow.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(window.labelCanvas()->hasFocus());
    QVERIFY(!window.isJobRunning());
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(!window.progressBarWidget()->isVisible());
    QVERIFY(!cancel->isVisible());
    QCOMPARE(statusText(window), QStringLiteral("Cancelled."));
    QCOMPARE(window.currentProject().name, QStringLiteral("Before"));
    // The changes discarded for the open are the user's again.
    QVERIFY(window.isModified());

    // Another file opens while the first still hangs.
    prompts.answers.enqueue(int(QMessageBox::Discard));
    prompts.answers.enqueue(goodPath);
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    QCOMPARE(window.currentProject().name, QStringLiteral("Good"));

    // The stalled file's contents arrive late, and are dropped.
    const int callsBefore = int(prompts.calls.size());
    Project late;
    late.name = QStringLiteral("Late");
    // The file that was stalled now yields a project named "Late", after another project has taken
    // its place.
    QVERIFY(stalled.finish(projectToJsonBytes(late)));
    // Its answer is posted before its thread ends: all of it is in.
    QVERIFY(stalled.readerThreadEnded(QmTest::patienceMs));
    // Delivers the late answer that was posted, so the checks below see what it did, which is
    // nothing.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window.currentProject().name, QStringLiteral("Good"));
    QCOMPARE(window.currentProjectPath(), goodPath);
    QVERIFY(!window.isModified());
    QCOMPARE(int(prompts.calls.size()), callsBefore);
    QVERIFY(!window.toolBarWidget()->isBusy());
}

void TestProjectCommands::closingWhileAnOpenHangs_data()
{
    // Whether the user edited during the open, the answer to the Quit question, and whether the
    // window closes.
    QTest::addColumn<bool>("editWhileOpening");
    QTest::addColumn<int>("quitAnswer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("stay") << false << int(QMessageBox::No) << false;
    QTest::newRow("quit") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("edited, saved, quit") << true << int(QMessageBox::Yes) << true;
}

void TestProjectCommands::closingWhileAnOpenHangs()
{
    QFETCH(bool, editWhileOpening);
    QFETCH(int, quitAnswer);
    QFETCH(bool, closes);

    QTemporaryDir dir;
    StalledProjectFile stalled(dir.filePath(QStringLiteral("stalled.qmk")));
    const QString ownPath = dir.filePath(QStringLiteral("own.qmk"));

    // Held by a unique_ptr so the test can destroy the window while the stalled read is still
    // running.
    auto window = std::make_unique<MainWindow>();
    MainWindowTestAccess access(*window);
    stalled.stallIn(access);
    ImageEntry shown = memoryImage(dir.filePath(QStringLiteral("mem.png")), 200, 100, Qt::gray);
    access.project().dataset.addImage(shown);
    access.project().name = QStringLiteral("Own");
    access.project().projectType = QStringLiteral("object_detection");
    // A known path, so the Save answer writes there without a file dialog.
    access.projectPath() = ownPath;
    access.refreshUi();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Not modified, so the open asks nothing before it starts.
    prompts.answers.enqueue(stalled.path);
    window->onOpenProject();
    QVERIFY(window->isJobRunning());
    if (editWhileOpening)
        window->labelCanvas()->setAnnotations({box({10, 10, 40, 40})});
    // The Quit question's answer. When there is an edit, a Save follows for the Unsaved Changes
    // question.
    prompts.answers.enqueue(quitAnswer);
    if (editWhileOpening)
        prompts.answers.enqueue(int(QMessageBox::Save));
    // Cleared so the calls counted below are only those made by close().
    prompts.calls.clear();

    QCOMPARE(window->close(), closes);
    // The running open is asked about first: quitting drops it, as the
    // question says; then the unsaved work is asked about.
    QCOMPARE(prompts.calls.at(0).kind, QStringLiteral("question"));
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Quit"));
    QCOMPARE(prompts.calls.at(0).text,
             QStringLiteral("An operation is still running.\nQuit anyway? Its result will be dropped."));
    // The unsaved-changes question comes only when the user edited during the open and chose to
    // quit; "stay" asks only about the running job.
    QCOMPARE(prompts.calls.size(), editWhileOpening && closes ? 2 : 1);
    if (editWhileOpening) {
        QCOMPARE(prompts.calls.at(1).title, QStringLiteral("Unsaved Changes"));
        Project saved;
        QVERIFY(loadProjectFile(saved, ownPath));
        // The edit made during the open reached the saved project file before the window closed.
        QCOMPARE(saved.dataset.images.at(0).labels.size(), 1);
        QCOMPARE(saved.name, QStringLiteral("Own"));
    }
    QCOMPARE(window->isVisible(), !closes);
    // After a Quit the job is no longer running; when the user stays, it still runs.
    QCOMPARE(window->isJobRunning(), !closes);

    // The window goes; the stalled read ends later without it.
    if (closes)
        window.reset();
    Project late;
    late.name = QStringLiteral("Late");
    QVERIFY(stalled.finish(projectToJsonBytes(late)));
    if (closes) {
        // Its thread runs to its end with nothing left to answer to.
        QVERIFY(stalled.readerThreadEnded(QmTest::patienceMs));
        return;
    }
    // The window stayed and the job was never cancelled, so the late result is taken and becomes
    // the project.
    QTRY_VERIFY(!window->isJobRunning());
    QCOMPARE(window->currentProject().name, QStringLiteral("Late"));
}

void TestProjectCommands::openInfersTheType()
{
    QTemporaryDir dir;
    Project saved;
    QList<Annotation> labels;
    // Ten boxes and one polygon. The test expects "segmentation", so one polygon decides the type
    // even though boxes outnumber it ten to one.
    for (int i = 0; i < 10; ++i)
        labels << box({double(i), 0, 5, 5});
    Annotation polygon;
    polygon.className = QStringLiteral("cat");
    polygon.kind = Polygon;
    polygon.points = {{0, 0}, {10, 0}, {10, 10}};
    labels << polygon;
    saved.dataset.addImage(imageEntry(dir.filePath(QStringLiteral("none.png")), 40, 30, labels));
    // Annotations on video frames alone do not type a project.
    Project framesOnly;
    // Image 0 holds no annotation and the video holds a polygon on frame 3, so an empty type shows
    // that frames are not counted.
    framesOnly.dataset.addImage(imageEntry(dir.filePath(QStringLiteral("none.png")), 40, 30));
    VideoEntry video;
    video.filePath = dir.filePath(QStringLiteral("v.mp4"));
    video.frameCount = 10;
    video.frameLabels.insert(3, {polygon});
    framesOnly.dataset.addVideo(video);
    QVERIFY(saveProjectFile(saved, dir.filePath(QStringLiteral("typed.qmk"))));
    QVERIFY(saveProjectFile(framesOnly, dir.filePath(QStringLiteral("frames.qmk"))));

    MainWindow window;
    prompts.answers.enqueue(dir.filePath(QStringLiteral("typed.qmk")));
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    QCOMPARE(window.currentProject().projectType, QStringLiteral("segmentation"));
    QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::Polygon));
    // A type inferred at open does not mark the project modified.
    QVERIFY(!window.isModified());

    prompts.answers.enqueue(dir.filePath(QStringLiteral("frames.qmk")));
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    // The inferred type is left empty, even though a frame holds a polygon.
    QVERIFY(window.currentProject().projectType.isEmpty());
}

void TestProjectCommands::saveAndSaveAs()
{
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().name = QStringLiteral("P");
    access.project().projectType = QStringLiteral("object_detection");
    access.modified() = true;

    // Save without a path asks for one; cancelling keeps the changes unsaved.
    window.onSaveProject();
    // No answer is queued for this dialog; the test expects the project to remain unsaved with no
    // path.
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Save Project As"));
    QVERIFY(window.isModified());
    QVERIFY(window.currentProjectPath().isEmpty());

    // A name without a suffix gets ".qmk".
    prompts.answers.enqueue(dir.filePath(QStringLiteral("first")));
    window.onSaveProject();
    const QString first = dir.filePath(QStringLiteral("first.qmk"));
    QCOMPARE(window.currentProjectPath(), first);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(!window.isModified());
    QCOMPARE(statusText(window), QStringLiteral("Saved: first.qmk"));
    // The saved file's folder is remembered as lastProjectDir for the next dialog.
    QCOMPARE(QSettings().value(QStringLiteral("lastProjectDir")).toString(), dir.path());
    QCOMPARE(window.windowTitle(), QStringLiteral("Quillmark 1.2.0  |  P \u2014 first.qmk"));

    // Save writes to the known path without asking.
    access.modified() = true;
    prompts.calls.clear();
    window.onSaveProject();
    // With a known path, Save asks nothing; an empty calls list proves that no dialog or question
    // appeared.
    QVERIFY(prompts.calls.isEmpty());
    QVERIFY(!window.isModified());

    // The dialog confirmed "first", not "first.qmk": replacing that file is
    // asked about, and No keeps it.
    const QByteArray firstBytes = readAll(first);
    // A different name gives different bytes, so a replacing write shows in the comparison.
    access.project().name = QStringLiteral("Other");
    prompts.calls.clear();
    prompts.answers.enqueue(dir.filePath(QStringLiteral("first")));
    // The first Save As answers No to the replace question, and the file must keep its old bytes.
    prompts.answers.enqueue(int(QMessageBox::No));
    window.onSaveProjectAs();
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("question"));
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("first.qmk already exists.\nDo you want to replace it?"));
    QCOMPARE(readAll(first), firstBytes);
    prompts.answers.enqueue(dir.filePath(QStringLiteral("first")));
    prompts.answers.enqueue(int(QMessageBox::Yes));
    window.onSaveProjectAs();
    // The second Save As answers Yes, and the file now holds other bytes.
    QVERIFY(readAll(first) != firstBytes);

    // A dotted name is a name, not a suffix: the project file still ends in
    // ".qmk", so the Open dialog lists it; ".QMK" is kept as typed.
    QDir(dir.path()).mkdir(QStringLiteral("other"));
    // Each pair is a typed name and the file expected. "garden.v2" gets ".qmk" added,
    // "second.json" keeps ".json" and gains ".qmk", and "LOUD.QMK" is taken as it is.
    const QList<QPair<QString, QString>> names = {
        {"garden.v2", "garden.v2.qmk"},
        {"other/second.json", "other/second.json.qmk"},
        {"LOUD.QMK", "LOUD.QMK"},
    };
    for (const auto &[typed, written] : names) {
        prompts.answers.enqueue(dir.filePath(typed));
        window.onSaveProjectAs();
        QCOMPARE(window.currentProjectPath(), dir.filePath(written));
        QVERIFY(QFileInfo::exists(dir.filePath(written)));
        // The typed name itself is never written as a file, unless it is already the final name.
        QVERIFY(!QFileInfo::exists(dir.filePath(typed)) || typed == written);
    }
    QCOMPARE(statusText(window), QStringLiteral("Saved: LOUD.QMK"));
    // The next dialog starts in the folder of the last file.
    prompts.answers.enqueue(dir.filePath(QStringLiteral("other/third")));
    // The first call saves "other/third.qmk". The second has no answer queued, and its start
    // folder, recorded as the call text, must be "other".
    window.onSaveProjectAs();
    window.onSaveProjectAs();
    QCOMPARE(prompts.calls.constLast().text, dir.filePath(QStringLiteral("other")));
}

void TestProjectCommands::extractEmbeddedMedia()
{
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(media));
    // A different file of the same name is already there and must survive.
    QFile existing(media + QStringLiteral("/0001.jpg"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("someone else's file");
    existing.close();

    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    const QByteArray red = encoded(Qt::red, "JPG");
    const QByteArray blue = encoded(Qt::blue, "JPG");
    // Two entries with the same name and different bytes. Because media/0001.jpg already exists,
    // the test expects "0001_2.jpg" for the first and "0001_3.jpg" for the second.
    ImageEntry a = imageEntry(QStringLiteral("0001.jpg"), 32, 24, {box({1, 1, 5, 5})});
    a.imageData = red;
    ImageEntry b = imageEntry(QStringLiteral("0001.jpg"), 32, 24);
    b.imageData = blue;
    // In-memory pixels under a name without a suffix; the test expects "scan.png".
    ImageEntry scan = memoryImage(QStringLiteral("scan"), 8, 8, Qt::green);
    // No file name at all. Id 7 becomes part of the written name, "image_7.png".
    ImageEntry unnamed = imageEntry(QString(), 8, 8);
    unnamed.id = 7;
    unnamed.image = scan.image;
    // Already a file on disk, so it keeps its path and is not copied.
    const QString onDisk = writeImage(QDir(dir.path()), QStringLiteral("disk.png"), 8, 8, Qt::gray);
    dataset.addImage(a);
    dataset.addImage(b);
    dataset.addImage(scan);
    dataset.addImage(unnamed);
    dataset.addImage(imageEntry(onDisk, 8, 8));
    // Stored JPEG bytes under a name without a suffix: written as "photo.png",
    // so they must be PNG bytes.
    ImageEntry photo = imageEntry(QStringLiteral("photo"), 32, 24);
    photo.imageData = red;
    dataset.addImage(photo);
    // A name that begins with ':' is a name, not a path of the program's
    // resources: its bytes are written out too.
    ImageEntry colon = imageEntry(QStringLiteral(":cat.jpg"), 32, 24);
    colon.imageData = blue;
    dataset.addImage(colon);
    VideoEntry clip;
    clip.filePath = QStringLiteral("clip.mov");
    clip.bytes = QByteArray("video bytes");
    clip.frameCount = 3;
    dataset.addVideo(clip);
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi();
    const QString projectFile = dir.filePath(QStringLiteral("cats.qmk"));

    // Cancelling the media box writes nothing.
    prompts.answers.enqueue(int(QMessageBox::Cancel));
    // A cancelled media box makes the save fail, with no project file and no change to the images.
    QVERIFY(!window.saveProjectTo(projectFile));
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Extract Media Files"));
    QVERIFY(prompts.calls.at(0).text.startsWith(QStringLiteral("<b>This project contains embedded media</b>")));
    QVERIFY(!QFileInfo::exists(projectFile));
    QVERIFY(dataset.images.at(0).hasInMemoryImage());

    // OK, then a folder: the suggested folder is beside the project file.
    prompts.answers.enqueue(int(QMessageBox::Ok));
    prompts.answers.enqueue(media);
    QVERIFY(window.saveProjectTo(projectFile));
    QCOMPARE(prompts.calls.at(2).title, QStringLiteral("Choose Media Folder"));
    // The suggested folder is the project file's path without ".qmk": "cats" beside "cats.qmk".
    QCOMPARE(prompts.calls.at(2).text, dir.filePath(QStringLiteral("cats")));

    const QList<ImageEntry> &images = dataset.images;
    QCOMPARE(images.at(0).filePath, media + QStringLiteral("/0001_2.jpg"));
    QCOMPARE(images.at(1).filePath, media + QStringLiteral("/0001_3.jpg"));
    QCOMPARE(images.at(2).filePath, media + QStringLiteral("/scan.png"));
    QCOMPARE(images.at(3).filePath, media + QStringLiteral("/image_7.png"));
    QCOMPARE(images.at(4).filePath, onDisk);
    QCOMPARE(readAll(media + QStringLiteral("/0001.jpg")), QByteArray("someone else's file"));
    // Stored bytes are written as they are, not re-encoded.
    QCOMPARE(readAll(images.at(0).filePath), red);
    QCOMPARE(readAll(images.at(1).filePath), blue);
    QCOMPARE(QImage(images.at(2).filePath).pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(images.at(5).filePath, media + QStringLiteral("/photo.png"));
    QCOMPARE(QImageReader(images.at(5).filePath).format(), QByteArray("png"));
    QCOMPARE(QImage(images.at(5).filePath).size(), QSize(32, 24));
    QCOMPARE(images.at(6).filePath, media + QStringLiteral("/:cat.jpg"));
    QCOMPARE(readAll(images.at(6).filePath), blue);
    // Every extracted image drops its in-memory data. Index 4, the file already on disk, is not
    // checked.
    for (int i : {0, 1, 2, 3, 5, 6})
        QVERIFY(!images.at(i).hasInMemoryImage());
    QCOMPARE(dataset.videos.at(0).filePath, media + QStringLiteral("/clip.mov"));
    // The video's bytes are written to clip.mov and then cleared from the entry.
    QVERIFY(dataset.videos.at(0).bytes.isEmpty());
    QCOMPARE(readAll(media + QStringLiteral("/clip.mov")), QByteArray("video bytes"));

    Project reread;
    // The reread project file points at the extracted path and keeps the box of image 0.
    QVERIFY(loadProjectFile(reread, projectFile));
    QCOMPARE(reread.dataset.images.at(0).filePath, images.at(0).filePath);
    QCOMPARE(reread.dataset.images.at(0).labels.size(), 1);

    // Once extracted, the next save writes the project file directly.
    prompts.calls.clear();
    QVERIFY(window.saveProjectTo(projectFile));
    // With nothing left embedded, the save shows no media box.
    QVERIFY(prompts.calls.isEmpty());
}

void TestProjectCommands::packageImagesAreShownAndExtracted()
{
    // A project opened from a package stored away from its images holds only
    // references into the package; the pixels are read when shown and when
    // the project is saved as a project file.
    QTemporaryDir dir;
    Dataset packed;
    // Each entry gets one box: red JPEG bytes for a.jpg and blue PNG bytes for b.png, both 60 x
    // 40.
    const QByteArray red = encoded(Qt::red, "JPG", 60, 40);
    const QByteArray blue = encoded(Qt::blue, "PNG", 60, 40);
    for (const auto &[name, bytes] :
         {std::pair{QStringLiteral("a.jpg"), red}, std::pair{QStringLiteral("b.png"), blue}}) {
        ImageEntry entry = imageEntry(name, 60, 40, {box({1, 1, 5, 5})});
        entry.imageData = bytes;
        packed.addImage(entry);
    }
    const QString package = dir.filePath(QStringLiteral("set.qmpkg"));
    QVERIFY(QpkgHandler::writePackage(package, packed, {}, QStringLiteral("object_detection")));

    MainWindow window;
    // A fixed window size gives the canvas room, so the grab below has a centre pixel that lies on
    // the image.
    window.resize(1200, 800);
    window.show();
    MainWindowTestAccess access(window);
    // An import into the live project's dataset. Afterwards image 1 holds a reference to its
    // stored bytes but no imageData of its own.
    QVERIFY(QpkgHandler().importDataset(package, access.project().dataset, {}));
    Dataset &dataset = access.project().dataset;
    QVERIFY(dataset.images.at(1).storedBytes && dataset.images.at(1).imageData.isEmpty());
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi();
    // Selecting image 1 makes the window read its pixels through storedBytes.
    access.selectImage(1);
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 1);
    const QImage shown = window.labelCanvas()->grab().toImage();
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // The thresholds check that the centre is strongly blue, without needing the exact value after
    // the canvas scales the image.
    QVERIFY2(centre.blue() > 200 && centre.red() < 60, qPrintable(centre.name()));

    const QString media = dir.filePath(QStringLiteral("media"));
    prompts.answers.enqueue(int(QMessageBox::Ok));
    prompts.answers.enqueue(media);
    // OK for the media box, then the media folder. Both the package-backed images are written out.
    QVERIFY(window.saveProjectTo(dir.filePath(QStringLiteral("p.qmk"))));
    QCOMPARE(dataset.images.at(0).filePath, media + QStringLiteral("/a.jpg"));
    QCOMPARE(readAll(dataset.images.at(0).filePath), red);
    QCOMPARE(readAll(dataset.images.at(1).filePath), blue);
    for (const ImageEntry &image : dataset.images) {
        QVERIFY(!image.hasInMemoryImage());
        // After extraction no image keeps in-memory data or a package reference.
        QVERIFY(!image.storedBytes);
    }
}

void TestProjectCommands::failedExtractionKeepsTheMedia()
{
    QTemporaryDir dir;
    // The chosen folder cannot be made: its parent is a file.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    MainWindow window;
    MainWindowTestAccess access(window);
    ImageEntry a = imageEntry(QStringLiteral("0001.jpg"), 32, 24);
    a.imageData = encoded(Qt::red, "JPG");
    access.project().dataset.addImage(a);
    access.modified() = true;
    const QString projectFile = dir.filePath(QStringLiteral("p.qmk"));
    prompts.answers.enqueue(int(QMessageBox::Ok));
    // The answer is a folder inside a regular file, which cannot be created.
    prompts.answers.enqueue(blocker + QStringLiteral("/media"));
    // The save fails, and no part of it is kept: no project file, no new paths, no new status.
    QVERIFY(!window.saveProjectTo(projectFile));

    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    QVERIFY(!QFileInfo::exists(projectFile));
    QCOMPARE(access.project().dataset.images.at(0).filePath, QStringLiteral("0001.jpg"));
    // The embedded bytes are still there, so a later save can try again.
    QCOMPARE(access.project().dataset.images.at(0).imageData, a.imageData);
    QVERIFY(window.isModified());
    QVERIFY(window.currentProjectPath().isEmpty());
    QVERIFY(statusText(window) != QStringLiteral("Saved: p.qmk"));
}

void TestProjectCommands::editDuringASlowLoadStaysWithTheShownImage()
{
    QTemporaryDir dir;
    // The test controls when the second image's pixels arrive.
    const auto slow = std::make_shared<LatePicture>();
    const QByteArray pixels = encoded(Qt::blue, "PNG", 400, 300);

    MainWindow window;
    MainWindowTestAccess access(window);
    ImageEntry first = memoryImage(QStringLiteral("a.png"), 400, 300, Qt::gray);
    access.project().dataset.addImage(first);
    // The second image's pixels only arrive when the test delivers them.
    access.project().dataset.addImage(
        lateImage(QStringLiteral("slow.png"), slow, 400, 300, {box({300, 200, 20, 20})}));
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    access.projectPath() = dir.filePath(QStringLiteral("p.qmk"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    access.refreshUi();
    LabelCanvas *canvas = window.labelCanvas();
    QTRY_COMPARE(canvas->displayedEntryId(), 0);
    // Box tool, so the drags below draw boxes.
    canvas->setTool(int(Tool::BBox));

    // The selection changes at once: image 1 is current and the position label reads "2 / 2",
    // while the canvas still shows image 0.
    window.onImageSelected(1);
    QCOMPARE(window.currentImage(), 1);
    QCOMPARE(window.positionLabelWidget()->text(), QStringLiteral("2 / 2"));
    // Its decode is under way, and cannot end until the test delivers.
    QVERIFY(slow->waitForDecode(QmTest::patienceMs));
    // Delivers posted events, so a wrongly queued switch would already show. The canvas must still
    // be on image 0.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(canvas->displayedEntryId(), 0);

    // Drawn and undone while image 1 loads: both belong to image 0.
    drawBox(canvas, {20, 20}, {120, 100});
    drawBox(canvas, {150, 20}, {250, 100});
    QTest::keySequence(canvas, QKeySequence::Undo);
    const Dataset &dataset = access.project().dataset;
    QCOMPARE(dataset.images.at(0).labels.size(), 1);
    QCOMPARE(dataset.images.at(1).labels.size(), 1);
    QCOMPARE(dataset.images.at(1).labels.at(0).bbox, QRectF(300, 200, 20, 20));
    QVERIFY(window.isModified());

    // With the pixels delivered, the canvas switches to image 1 and loads only that image's box.
    slow->deliver(pixels);
    QTRY_COMPARE(canvas->displayedEntryId(), 1);
    QCOMPARE(canvas->annotations().size(), 1);
    QCOMPARE(canvas->annotations().at(0).bbox, QRectF(300, 200, 20, 20));
    QCOMPARE(window.annotations()->annotationListWidget()->count(), 1);
    QCOMPARE(dataset.images.at(0).labels.size(), 1);
    // The zoom label is the view scale in percent, rounded; for a scale of 0.756 it would read
    // "76%".
    QCOMPARE(window.zoomLabelWidget()->text(), QStringLiteral("%1%").arg(qRound(canvas->viewScale() * 100)));
}

void TestProjectCommands::staleLoadIsDropped()
{
    const auto slow = std::make_shared<LatePicture>();
    const QByteArray pixels = encoded(Qt::red, "PNG", 40, 30);
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addImage(lateImage(QStringLiteral("slow.png"), slow, 40, 30));
    for (const QString &name : {QStringLiteral("b.png"), QStringLiteral("c.png")}) {
        ImageEntry entry = imageEntry(name, 40, 30);
        // Pixels in memory, so selecting b or c shows at once, while image 0 still waits for its
        // pixels.
        entry.image = QImage(40, 30, QImage::Format_RGB32);
        access.project().dataset.addImage(entry);
    }
    access.refreshUi(); // starts loading image 0, which waits
    window.onImageSelected(1);
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 1);
    // Arrives after the selection moved to image 1, so it must not replace what the canvas shows.
    slow->deliver(pixels);
    // Its result has been handed over (and dropped).
    QTRY_COMPARE(access.pictureDecodesRunning(), 0);
    QCOMPARE(window.labelCanvas()->displayedEntryId(), 1);
    // The late result changed neither the shown image nor the current one.
    QCOMPARE(window.currentImage(), 1);
}

void TestProjectCommands::pictureOfAnEarlierProjectNeverLands()
{
    const auto slow = std::make_shared<LatePicture>();
    const QByteArray red = encoded(Qt::red, "PNG", 400, 300);

    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Project A: its image 0 loads slowly.
    access.project().dataset.addImage(lateImage(QStringLiteral("slow.png"), slow, 400, 300));
    access.refreshUi();
    QCOMPARE(window.currentImage(), 0);

    // Project B replaces it before the pixels arrive; its image 0 holds blue
    // pixels in memory (as a package's images do) and shows at once.
    NewProjectSpec spec;
    spec.projectType = QStringLiteral("object_detection");
    spec.name = QStringLiteral("B");
    spec.classes = {{QStringLiteral("cat"), Qt::green}};
    // Creates project B directly, then adds a blue image with pixels in memory.
    window.createProject(spec);
    ImageEntry blue = memoryImage(QStringLiteral("blue.png"), 400, 300, Qt::blue);
    access.project().dataset.addImage(blue);
    access.refreshUi();
    LabelCanvas *canvas = window.labelCanvas();
    QCOMPARE(canvas->displayedEntryId(), 0);
    // Grabs the canvas and reads its centre, which lies on the image.
    const auto centre = [canvas] {
        const QImage shot = canvas->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    };
    QCOMPARE(centre(), QColor(Qt::blue));

    // Red pixels for project A's image id 0. Project B's image also has id 0, so only the change
    // of project tells the two apart.
    slow->deliver(red);
    QTRY_COMPARE(access.pictureDecodesRunning(), 0);
    QCOMPARE(canvas->displayedEntryId(), 0);
    QCOMPARE(centre(), QColor(Qt::blue));
    // Project B's image is still the one in the dataset.
    QCOMPARE(window.currentProject().dataset.images.at(0).filePath, QStringLiteral("blue.png"));
}

void TestProjectCommands::videoModeKeepsTheFrameOnTheCanvas()
{
    const auto slow = std::make_shared<LatePicture>();
    const QByteArray pixels = encoded(Qt::red, "PNG", 40, 30);
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addImage(lateImage(QStringLiteral("slow.png"), slow, 40, 30));
    for (int i = 0; i < 2; ++i) {
        VideoEntry video;
        video.filePath = QStringLiteral("/v/%1.mp4").arg(i);
        video.width = 64;
        video.height = 48;
        video.frameCount = 10;
        access.project().dataset.addVideo(video);
    }
    access.refreshUi(); // starts loading image 0, which waits
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // Shows frame 3 of video 1, replacing the image whose decode is still running.
    access.showVideoFrame(1, 3, frame);
    LabelCanvas *canvas = window.labelCanvas();
    // The test expects ~1, which is -2, for video 1. No image id of 0 or above can equal it.
    QCOMPARE(canvas->displayedEntryId(), ~1);

    // The image's pixels arriving after the switch to the video are dropped.
    slow->deliver(pixels);
    // Waits until the late decode has been handed over, so the check below sees its effect, which
    // is none.
    QTRY_COMPARE(access.pictureDecodesRunning(), 0);
    QCOMPARE(canvas->displayedEntryId(), ~1);

    // A refresh, or the removal of the current image, keeps the frame shown,
    // and the next edit still goes to the frame.
    access.refreshUi();
    QCOMPARE(canvas->displayedEntryId(), ~1);
    // Yes to the remove question, so image 0 really goes while the video frame is shown.
    prompts.answers.enqueue(int(QMessageBox::Yes));
    window.onDeleteImages({0});
    QCOMPARE(canvas->displayedEntryId(), ~1);
    QVERIFY(window.isVideoMode());
    canvas->setAnnotations({box({5, 5, 10, 10})});
    // The edit lands on video 1, frame 3, the frame that was shown, and not on video 0.
    QCOMPARE(access.project().dataset.videos.at(1).frameLabels.value(3).size(), 1);
    QVERIFY(access.project().dataset.videos.at(0).frameLabels.isEmpty());
}

void TestProjectCommands::nextPreviousApproveDiscard()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // Ids 3, 5 and 9, not 0 to 2, so position and id differ and any mix-up of the two shows.
    for (int id : {3, 5, 9}) {
        ImageEntry entry = imageEntry(QStringLiteral("mem%1.png").arg(id), 10, 10, {box({0, 0, 2, 2})});
        entry.id = id;
        entry.image = QImage(10, 10, QImage::Format_RGB32);
        access.project().dataset.addImage(entry);
    }
    access.refreshUi();
    QCOMPARE(window.currentImage(), 3);

    // Previous from the first image wraps to the last (3 to 9); Next from the last wraps to the
    // first (9 to 3).
    const QList<QPair<void (MainWindow::*)(), int>> steps = {
        {&MainWindow::onPrev, 9}, {&MainWindow::onNext, 3}, {&MainWindow::onNext, 5}, {&MainWindow::onNext, 9},
        {&MainWindow::onNext, 3},
    };
    for (const auto &[step, expected] : steps) {
        (window.*step)();
        QCOMPARE(window.currentImage(), expected);
        QCOMPARE(window.labelCanvas()->displayedEntryId(), expected);
        QCOMPARE(window.imageList()->listView()->currentIndex().data(Qt::UserRole).toInt(), expected);
    }
    // The name and the "1 / 3" position label follow the image after the last step, id 3.
    QCOMPARE(window.mediaNameLabelWidget()->text(), QStringLiteral("mem3.png"));
    QCOMPARE(window.positionLabelWidget()->text(), QStringLiteral("1 / 3"));

    // From 9, Approve moves on, wrapping to 3. From 3, Discard moves to 5.
    access.selectImage(9);
    window.onApprove();
    QCOMPARE(statusText(window), QStringLiteral("Done."));
    QCOMPARE(window.currentImage(), 3);
    window.onDiscard();
    QCOMPARE(statusText(window), QStringLiteral("Discarded."));
    QCOMPARE(window.currentImage(), 5);
    // Neither Approve nor Discard changed any labels here: each image still holds its one box, and
    // the project stays unmodified.
    for (const ImageEntry &image : access.project().dataset.images)
        QCOMPARE(image.labels.size(), 1);
    QVERIFY(!window.isModified());

    // An id that names no image counts as the first position.
    access.currentImageId() = 42;
    window.onNext();
    // 42 counts as position one, id 3, so Next goes to id 5.
    QCOMPARE(window.currentImage(), 5);

    // A choice on the film strip moves the image list's current row too.
    emit window.filmStripWidget()->imageSelected(9);
    QCOMPARE(window.currentImage(), 9);
    QCOMPARE(window.imageList()->listView()->currentIndex().data(Qt::UserRole).toInt(), 9);
}

void TestProjectCommands::removeImages_data()
{
    // The ids removed, the current image expected after removal (-1 for none), and the status
    // text.
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("status");
    // Image C (2) is shown. Removing it moves on to D (3).
    QTest::newRow("current C") << QList<int>{2} << 3 << "Removed 1 image(s). 3 remaining.";
    // With D gone too, nothing follows C, so B (1) is current.
    QTest::newRow("C and D") << QList<int>{2, 3} << 1 << "Removed 2 image(s). 2 remaining.";
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << -1 << "Removed 4 image(s). 0 remaining.";
    // Removing an image other than the shown one keeps C current.
    QTest::newRow("not current") << QList<int>{0} << 2 << "Removed 1 image(s). 3 remaining.";
}

void TestProjectCommands::removeImages()
{
    QFETCH(QList<int>, removed);
    QFETCH(int, current);
    QFETCH(QString, status);
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access(window);
    fourImageProject(access, dir);
    // C is current before each removal.
    window.onImageSelected(2);
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 2);

    // Yes to the remove question, so every row removes.
    prompts.answers.enqueue(int(QMessageBox::Yes));
    window.onDeleteImages(removed);
    QCOMPARE(statusText(window), status);
    QCOMPARE(window.currentImage(), current);
    QVERIFY(window.isModified());
    QCOMPARE(window.imageList()->listView()->model()->rowCount(), 4 - removed.size());
    if (current >= 0) {
        QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), current);
        // Finds the current image's position in the dataset. When A is removed, id 2 sits at index
        // 1, so the label reads "2 / 3".
        int position = 0;
        while (access.project().dataset.images.at(position).id != current)
            ++position;
        QCOMPARE(window.positionLabelWidget()->text(),
                 QStringLiteral("%1 / %2").arg(position + 1).arg(4 - removed.size()));
    } else {
        // With every image gone, the canvas shows nothing and the name label is empty.
        QVERIFY(!window.labelCanvas()->displayedEntryId().has_value());
        QVERIFY(window.mediaNameLabelWidget()->text().isEmpty());
    }
}

void TestProjectCommands::removeImageQuestions()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addImage(imageEntry(QStringLiteral("/x/plain.png"), 5, 5));
    access.project().dataset.addImage(imageEntry(QStringLiteral("/x/marked.png"), 5, 5, {box({0, 0, 1, 1})}));
    access.project().dataset.addImage(imageEntry(QStringLiteral("/x/other.png"), 5, 5));
    access.refreshUi();

    // One id gives a question that names the file, with "has annotations" when it is labelled. An
    // unknown id is named 'image'. Several ids give a count, with an added note when any of them
    // is labelled.
    const QList<QPair<QList<int>, QString>> cases = {
        {{0}, "Remove 'plain.png' from the project?"},
        {{1}, "'marked.png' has annotations. Remove it from the project?"},
        {{42}, "Remove 'image' from the project?"},
        {{0, 2}, "Remove 2 images from the project?"},
        {{0, 1}, "Remove 2 images from the project? Some have annotations."},
    };
    for (const auto &[ids, text] : cases) {
        // No to every question, so the three images stay and the project is not modified.
        prompts.answers.enqueue(int(QMessageBox::No));
        window.onDeleteImages(ids);
        QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Remove Images"));
        QCOMPARE(prompts.calls.constLast().text, text);
    }
    QCOMPARE(access.project().dataset.images.size(), 3);
    QVERIFY(!window.isModified());
    // An empty list asks nothing: the call count stays at the five questions above.
    window.onDeleteImages({});
    QCOMPARE(prompts.calls.size(), cases.size());
}

void TestProjectCommands::removeVideos()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    for (int i = 0; i < 3; ++i) {
        VideoEntry video;
        video.filePath = QStringLiteral("/v/%1.mp4").arg(i);
        video.width = 64;
        video.height = 48;
        video.frameCount = 20;
        // Each video has one box on frame 2, so the removal text speaks of frame annotations.
        video.frameLabels.insert(2, {box({1, 1, 4, 4})});
        access.project().dataset.addVideo(video);
    }
    access.refreshUi();
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // Frame 2 of video 1 is shown, and so is the scrubber.
    access.showVideoFrame(1, 2, frame);
    QVERIFY(window.videoScrubberWidget()->isVisibleTo(&window));

    // No keeps all three videos; the question is worded for one video.
    prompts.answers.enqueue(int(QMessageBox::No));
    window.onDeleteVideos({1});
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Remove Video"));
    QCOMPARE(prompts.calls.constLast().text,
             QStringLiteral("Remove this video and all its frame annotations from the project?"));
    QCOMPARE(access.project().dataset.videos.size(), 3);

    prompts.answers.enqueue(int(QMessageBox::Yes));
    // Removing videos 0 and 1 takes the shown video, so video mode ends, the canvas empties and
    // the scrubber hides.
    window.onDeleteVideos({0, 1});
    QCOMPARE(prompts.calls.constLast().text,
             QStringLiteral("Remove 2 videos and all their frame annotations from the project?"));
    QCOMPARE(access.project().dataset.videos.size(), 1);
    QCOMPARE(statusText(window), QStringLiteral("Removed 2 video(s)."));
    QVERIFY(!window.isVideoMode());
    QCOMPARE(access.currentVideoId(), -1);
    QVERIFY(!window.labelCanvas()->displayedEntryId().has_value());
    QVERIFY(!window.videoScrubberWidget()->isVisibleTo(&window));
    QVERIFY(window.isModified());
}

void TestProjectCommands::bulkClassAssignment()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    for (int i = 0; i < 5; ++i) {
        // Five 100 x 50 images, each with a small box of class "old".
        ImageEntry entry = imageEntry(QStringLiteral("m%1.png").arg(i), 100, 50, {box({1, 1, 3, 3}, "old")});
        entry.image = QImage(100, 50, QImage::Format_RGB32);
        access.project().dataset.addImage(entry);
    }
    access.project().projectType = QStringLiteral("classification");
    access.refreshUi();
    const QStringList names = {"cat", "indoor"};

    // One image selected: it gets one whole-image box per class; the small box
    // drawn on it is no class tag and stays.
    access.onClassesSelected(names);
    const ImageEntry &first = access.project().dataset.images.at(0);
    // Three labels: "cat" and "indoor" first, then the drawn "old" box.
    QCOMPARE(first.labels.size(), 3);
    QCOMPARE(first.labels.at(2).className, QStringLiteral("old"));
    QCOMPARE(first.labels.at(0).className, QStringLiteral("cat"));
    QCOMPARE(first.labels.at(1).className, QStringLiteral("indoor"));
    // The class tag covers the whole image: (0, 0, 100, 50).
    QCOMPARE(first.labels.at(1).bbox, QRectF(0, 0, 100, 50));
    QCOMPARE(window.labelCanvas()->annotations().size(), 3);
    QVERIFY(window.isModified());
    // Images that were not selected are untouched.
    QCOMPARE(access.project().dataset.images.at(1).labels.at(0).className, QStringLiteral("old"));

    // Five selected: a question first, then all five.
    window.imageList()->listView()->selectAll();
    prompts.answers.enqueue(int(QMessageBox::No));
    access.onClassesSelected({"dog"});
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Bulk Assign"));
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("5 image(s) will be assigned to \"dog\".\nProceed?"));
    // After No, image 3 keeps its "old" box as its first label.
    QCOMPARE(access.project().dataset.images.at(3).labels.at(0).className, QStringLiteral("old"));

    prompts.answers.enqueue(int(QMessageBox::Yes));
    // After Yes, image 0 already holds cat and indoor and still ends with three labels: reapplying
    // a class adds no duplicate box.
    access.onClassesSelected(names);
    for (const ImageEntry &image : access.project().dataset.images) {
        QCOMPARE(image.labels.size(), 3);
        QCOMPARE(image.labels.at(0).className, QStringLiteral("cat"));
        QCOMPARE(image.labels.at(2).className, QStringLiteral("old"));
    }
    // The status lists the class names joined by ", " with the image count.
    QCOMPARE(statusText(window), QStringLiteral("Assigned \"cat, indoor\" to 5 image(s)."));

    // Other project types are left alone.
    access.project().projectType = QStringLiteral("object_detection");
    // On a detection project the call changes nothing; image 0 keeps "cat" as its first label.
    access.onClassesSelected({"zebra"});
    QCOMPARE(access.project().dataset.images.at(0).labels.at(0).className, QStringLiteral("cat"));
}

void TestProjectCommands::classGatePrompts()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    prompts.answers.enqueue(int(QMessageBox::Ok));
    // The canvas signal reaches the window. With no project path, the first gate asks for a save.
    emit window.labelCanvas()->classRequired();
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("messageBox"));
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Save Project First"));
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("<b>Project has not been saved.</b>"));
    QVERIFY(prompts.calls.constLast().extra.startsWith(
        QStringLiteral("Please save your project before drawing annotations.<br><br>")));

    access.projectPath() = QStringLiteral("/p/x.qmk");
    // With a path set and no type, the gate asks for a project type instead.
    window.onClassRequired();
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Select Project Type"));
    QCOMPARE(prompts.calls.constLast().text, QStringLiteral("<b>Project type is not selected.</b>"));
    QCOMPARE(prompts.calls.constLast().extra,
             QStringLiteral("Please select a project type before drawing annotations.<br><br>Click the&nbsp; <b>Set "
                            "Type ▾</b> &nbsp;badge in the top bar to continue."));
    // Each gate raised exactly one prompt.
    QCOMPARE(prompts.calls.size(), 2);
}

void TestProjectCommands::defineAClassDialog()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // Path and type set, so the gate goes on to the class dialog.
    access.projectPath() = QStringLiteral("/p/x.qmk");
    access.project().projectType = QStringLiteral("object_detection");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList listed;
    bool doneEnabledAtStart = true;
    // Drives the class dialog. Add stays disabled for empty or blank text and enables for " cat ".
    // Adding clears the field, Return adds as Add does, "cat" a second time is not listed again,
    // and "Cat" is listed because the case differs.
    onNextModal([&](QWidget *modal) {
        QCOMPARE(modal->windowTitle(), QStringLiteral("Define a Class"));
        auto *edit = modal->findChild<QLineEdit *>();
        auto *list = modal->findChild<QListWidget *>();
        QPushButton *add = nullptr;
        for (QPushButton *button : modal->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Add"))
                add = button;
        }
        QPushButton *done = modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // Recorded at the start: Done must be disabled until a class exists.
        doneEnabledAtStart = done->isEnabled();
        QVERIFY(!add->isEnabled());
        QCOMPARE(edit->placeholderText(), QStringLiteral("Class name…"));
        edit->setText(QStringLiteral("   "));
        QVERIFY(!add->isEnabled());
        edit->setText(QStringLiteral(" cat "));
        QVERIFY(add->isEnabled());
        add->click();
        QVERIFY(edit->text().isEmpty());
        edit->setText(QStringLiteral("cat"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(edit->text().isEmpty());
        edit->setText(QStringLiteral("Cat"));
        QTest::keyClick(edit, Qt::Key_Return);
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        QVERIFY(done->isEnabled());
        done->click();
    });
    window.onClassRequired();
    QVERIFY(!doneEnabledAtStart);
    // The dialog lists "cat" and "Cat" once each, in the order added.
    QCOMPARE(listed, (QStringList{"cat", "Cat"}));
    // The project's classes come back as "Cat" then "cat", not in the order they were added.
    QCOMPARE(access.project().dataset.classColors.keys(), (QStringList{"Cat", "cat"}));
    // The annotation panel receives both new classes too.
    QCOMPARE(window.annotations()->classColors().size(), 2);
}

void TestProjectCommands::projectTypeChange()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    access.projectPath() = QStringLiteral("/p/x.qmk");
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    access.updateTitle();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Schedules a script for the next dialog. It finds the checkable buttons, expects five cards,
    // clicks the given one and presses OK.
    const auto chooseCard = [](int index) {
        onNextModal([index](QWidget *modal) {
            QList<QAbstractButton *> cards;
            for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
                if (button->isCheckable())
                    cards << button;
            }
            QCOMPARE(cards.size(), 5);
            cards.at(index)->click();
            modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    };
    // Card order follows the type table: detection, segmentation, pose, face, classification.
    chooseCard(1);
    // Card 1 retypes to segmentation and switches both tool views to Polygon.
    window.onProjectTypeChangeRequested();
    QCOMPARE(window.currentProject().projectType, QStringLiteral("segmentation"));
    QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::Polygon));
    QCOMPARE(window.labelCanvas()->currentTool(), int(Tool::Polygon));
    // The type is saved with the project: closing now asks first.
    QVERIFY(window.isModified());

    // The same type again changes nothing, not even the tool.
    access.modified() = false;
    // Both views are set to Select first, so a change of tool would show.
    window.labelCanvas()->setTool(int(Tool::Select));
    window.sideToolBarWidget()->setTool(int(Tool::Select));
    chooseCard(1);
    window.onProjectTypeChangeRequested();
    QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::Select));
    QVERIFY(!window.isModified());

    // Without classes the user is led to define one.
    access.project().dataset.classColors.clear();
    bool classDialogShown = false;
    chooseCard(4);
    // chooseCard's script takes the type dialog. The class dialog that follows is caught by this
    // timer, which records its title and rejects it.
    QTimer::singleShot(100, [&classDialogShown] {
        QWidget *modal = QApplication::activeModalWidget();
        classDialogShown = modal && modal->windowTitle() == QStringLiteral("Define a Class");
        if (modal)
            static_cast<QDialog *>(modal)->reject();
    });
    window.onProjectTypeChangeRequested();
    QCOMPARE(window.currentProject().projectType, QStringLiteral("classification"));
    QVERIFY(classDialogShown);
    // Classification works with the Select tool.
    QCOMPARE(window.labelCanvas()->currentTool(), int(Tool::Select));

    // Retyped to face, the project draws boxes: the face tool needs its model.
    access.project().dataset.addClass(QStringLiteral("face"), QColor());
    chooseCard(3);
    window.onProjectTypeChangeRequested();
    QCOMPARE(window.currentProject().projectType, QStringLiteral("face"));
    // Face projects draw boxes, so both tool views switch to BBox.
    QCOMPARE(window.labelCanvas()->currentTool(), int(Tool::BBox));
    QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::BBox));
}

void TestProjectCommands::videoFrameWriteBack()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    VideoEntry video;
    video.filePath = QStringLiteral("/v/clip.mp4");
    video.width = 64;
    video.height = 48;
    video.frameCount = 30;
    // Frames 12 and 20 hold one box each, and the scrubber marks both.
    video.frameLabels.insert(12, {box({1, 1, 10, 10})});
    video.frameLabels.insert(20, {box({2, 2, 10, 10})});
    access.project().dataset.addVideo(video);
    access.refreshUi();
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // Frame 12 is shown, with its one box on the canvas.
    access.showVideoFrame(0, 12, frame);
    window.videoScrubberWidget()->setMarkers({12, 20});

    // Deleting the frame's only box removes frame 12 from frameLabels altogether and drops its
    // marker.
    window.labelCanvas()->deleteAnnotation(0);
    const auto stored = [&access] { return access.project().dataset.videos.at(0); };
    QVERIFY(!stored().frameLabels.contains(12));
    QCOMPARE(window.videoScrubberWidget()->markers(), QSet<int>{20});
    QVERIFY(window.isModified());

    // A frame requested but not yet shown does not take the edits of the one shown.
    access.currentFrame() = 25;
    // The edit goes to frame 12, the frame shown: it holds one box again, and frame 25 gets no
    // entry.
    window.labelCanvas()->setAnnotations({box({5, 5, 5, 5})});
    QCOMPARE(stored().frameLabels.value(12).size(), 1);
    QVERIFY(!stored().frameLabels.contains(25));
}

void TestProjectCommands::classEditsReachTheShownImage()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // Image 0 has cat and dog boxes and stored JPEG bytes; image 1 has one cat box.
    ImageEntry entry = imageEntry(QStringLiteral("pkg.jpg"), 32, 24, {box({1, 1, 5, 5}, "cat"), box({2, 2, 5, 5}, "dog")});
    entry.imageData = encoded(Qt::red, "JPG");
    access.project().dataset.addImage(entry);
    access.project().dataset.addImage(imageEntry(QStringLiteral("/x/other.png"), 5, 5, {box({0, 0, 1, 1}, "cat")}));
    access.refreshUi();
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 0);

    // Removing "cat" drops it from the canvas, leaving dog, and from every image, including image
    // 1.
    emit window.annotations()->classRemoved(QStringLiteral("cat"));
    QCOMPARE(window.labelCanvas()->annotations().size(), 1);
    QCOMPARE(access.project().dataset.images.at(1).labels.size(), 0);
    // A later edit on the canvas cannot bring the removed class back.
    window.labelCanvas()->selectAnnotation(0);
    // Deleting the last box empties image 0. The canvas's earlier state does not bring the cat box
    // back.
    window.labelCanvas()->deleteAnnotation(0);
    QCOMPARE(access.project().dataset.images.at(0).labels.size(), 0);
    QVERIFY(window.isModified());

    emit window.annotations()->classRenamed(QStringLiteral("dog"), QStringLiteral("hound"));
    // Renaming "dog" to "hound" adds the new name to the project's classes.
    QVERIFY(access.project().dataset.classColors.contains(QStringLiteral("hound")));
    // An edited package image keeps its pixels in memory.
    QCOMPARE(access.project().dataset.images.at(0).imageData, entry.imageData);
}

void TestProjectCommands::mediaCheckTakenAwayBeforeItsAnswer()
{
    // The check of an opened project's files answers from its worker. When the
    // project is closed while that answer is on its way, the check is deleted,
    // and the answer must reach no handler that would use it (under ASan, the
    // handler's use of the deleted check shows).
    QTemporaryDir dir;
    Project saved;
    saved.projectType = QStringLiteral("object_detection");
    saved.dataset.addImage(imageEntry(writeImage(QDir(dir.path()), QStringLiteral("a.png"), 20, 20, Qt::gray), 20, 20));
    const QString path = dir.filePath(QStringLiteral("p.qmk"));
    QVERIFY(saveProjectFile(saved, path));

    MainWindow window;
    // The hook pauses the check's worker just before it answers.
    MissingMediaCheck::setBeforeFinishedHook(&pauseBeforeMediaCheckAnswer);
    prompts.answers.enqueue(path);
    window.onOpenProject();
    // Waits until the worker reaches the hook; the acquire then uses up that single release.
    QTRY_VERIFY(mediaCheckAnswering.available() > 0);
    mediaCheckAnswering.acquire();
    // Closes the project while the check's answer is held back.
    window.onCloseProject();
    // The deferred deletion runs: the check's destructor waits a while for its
    // worker, then leaves it; then the worker sends its answer, and ends.
    QTRY_VERIFY(!window.findChild<MissingMediaCheck *>());
    // Lets the worker go on and send its answer to a check that no longer exists.
    mediaCheckMayAnswer.release();
    // Waits for the worker thread to end, so its answer has been posted.
    QVERIFY(mediaCheckEnded->tryAcquire(1, QmTest::patienceMs));
    // Delivers that answer now, so any handler that used the deleted check would run here.
    QCoreApplication::sendPostedEvents();
    // Removes the hook so later cases run the check without pausing.
    MissingMediaCheck::setBeforeFinishedHook(nullptr);
    QVERIFY(!window.findChild<MissingMediaCheck *>());
    QVERIFY(window.currentProject().dataset.images.isEmpty());
    // Only the open dialog was called; no Media Not Found warning came from the check that was
    // taken away.
    QCOMPARE(prompts.calls.size(), 1);
}

void TestProjectCommands::openedFileAsksNothingUntilChanged_data()
{
    QTest::addColumn<bool>("package");
    QTest::addColumn<QString>("command");
    // Six rows: package or project file, each with Close, New and Exit.
    for (const bool package : {true, false}) {
        for (const QString command : {"close", "new", "exit"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(package ? "package" : "project file", command)))
                << package << command;
    }
}

void TestProjectCommands::openedFileAsksNothingUntilChanged()
{
    // A package or project file opened into an empty window and left as it
    // was holds nothing to save: Close, New and leaving the program ask no
    // question. An edit afterwards does make them ask.
    QFETCH(bool, package);
    QFETCH(QString, command);
    QTemporaryDir dir;
    Dataset packed;
    for (const QString name : {"a.png", "b.png"}) {
        // Both images are written to disk. A package also carries red PNG bytes under the bare
        // file name.
        ImageEntry entry = imageEntry(writeImage(QDir(dir.path()), name, 60, 40, Qt::gray), 60, 40, {box({1, 1, 5, 5})});
        if (package) {
            entry.imageData = encoded(Qt::red, "PNG", 60, 40);
            entry.filePath = name;
        }
        packed.addImage(entry);
    }
    const QString path = dir.filePath(package ? QStringLiteral("set.qmpkg") : QStringLiteral("set.qmk"));
    if (package) {
        // A package stores the images' bytes and the type; the project-file branch saves the same
        // dataset as a plain project file.
        QVERIFY(QpkgHandler::writePackage(path, packed, {}, QStringLiteral("object_detection")));
    } else {
        Project project;
        project.projectType = QStringLiteral("object_detection");
        project.dataset = packed;
        QVERIFY(saveProjectFile(project, path));
    }

    MainWindow window;
    window.resize(1280, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    prompts.answers.enqueue(path);
    // A package is imported and a project file is opened. Both use the queued path and run as a
    // job.
    if (package)
        window.onImportQuillPackage();
    else
        window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    // Waits for image 0 on the canvas, so loading its pixels can be shown not to mark the project
    // modified.
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), 0);
    QCOMPARE(window.currentProject().dataset.images.size(), 2);
    QVERIFY(!window.isModified());

    // Runs the row's command. New meets a wizard, which is rejected at once.
    const auto run = [&] {
        if (command == QLatin1String("close")) {
            window.onCloseProject();
        } else if (command == QLatin1String("new")) {
            onNextModal([](QWidget *modal) {
                if (auto *wizard = qobject_cast<QDialog *>(modal))
                    wizard->reject();
            });
            window.onNewProject();
        } else {
            window.close();
        }
    };
    // Counts only question prompts. The open dialog's call is not a question.
    const auto questions = [&] {
        return std::count_if(prompts.calls.cbegin(), prompts.calls.cend(),
                             [](const QmTest::PromptCall &call) { return call.kind == QLatin1String("question"); });
    };
    run();
    QCOMPARE(questions(), 0);
    // The wizard was rejected, so the opened project and its two images remain.
    if (command == QLatin1String("new"))
        QCOMPARE(window.currentProject().dataset.images.size(), 2);
    else if (command == QLatin1String("close"))
        QVERIFY(window.currentProject().dataset.images.isEmpty());
    else
        QVERIFY(!window.isVisible());
    // Only New leaves the opened project in place for an edit; Close and Exit end the case here.
    if (command != QLatin1String("new"))
        return;

    // An edit is a change: now the same command asks.
    window.labelCanvas()->setAnnotations({});
    QVERIFY(window.isModified());
    // Cancel, so the second run asks once and goes no further.
    prompts.answers.enqueue(int(QMessageBox::Cancel));
    run();
    QCOMPARE(questions(), 1);
}

void TestProjectCommands::packageSavedAsProjectOffersAFolderThatExists_data()
{
    // The folder chosen in the picker, relative to the temporary folder, and whether the save
    // succeeds. An empty answer picks none.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("the folder offered") << "cats" << true;
    QTest::newRow("another folder") << "elsewhere" << true;
    QTest::newRow("no folder") << "" << false;
}

void TestProjectCommands::packageSavedAsProjectOffersAFolderThatExists()
{
    // Saving a package's project as a project file offers the folder beside
    // it, named after it; a folder picker takes only a folder that exists, so
    // the offered one is there when the picker opens. It is not left behind
    // when the user picks another folder or none.
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    // Records, for each folder picker, whether its start folder existed when it opened.
    FolderPickerPrompts picker;
    Prompts::setOverride(&picker);
    // Restores the shared prompts when the case returns, also after a failed check.
    const auto restore = qScopeGuard([this] { Prompts::setOverride(&prompts); });
    MainWindow window;
    MainWindowTestAccess access(window);
    ImageEntry photo = imageEntry(QStringLiteral("photo.png"), 32, 24, {box({1, 1, 5, 5})});
    photo.imageData = encoded(Qt::red, "PNG");
    access.project().dataset.addImage(photo);
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi();

    const QString offered = dir.filePath(QStringLiteral("cats"));
    // OK for the media box, then the picker's answer: a folder path, or empty for none.
    picker.answers.enqueue(int(QMessageBox::Ok));
    picker.answers.enqueue(answer.isEmpty() ? QString() : dir.filePath(answer));
    QCOMPARE(window.saveProjectTo(dir.filePath(QStringLiteral("cats.qmk"))), saved);
    // Call 0 is the media box; call 1 is the folder picker, which starts at "cats" beside
    // "cats.qmk".
    QCOMPARE(picker.calls.at(1).kind, QStringLiteral("dir"));
    QCOMPARE(picker.calls.at(1).text, offered);
    // One picker call, and its start folder existed when it opened.
    QCOMPARE(picker.startFolderExisted, QList<bool>{true});
    // The offered folder is kept only when it was the one chosen.
    QCOMPARE(QFileInfo(offered).isDir(), answer == QLatin1String("cats"));
    if (saved)
        QCOMPARE(access.project().dataset.images.at(0).filePath, dir.filePath(answer) + QStringLiteral("/photo.png"));
}

void TestProjectCommands::filteredListStepsWithTheCanvas()
{
    // With a filter on the Files list, every step shows an image the list
    // shows, and the list highlights it: D and A, the first and last image,
    // Approve. The film strip holds the same images.
    MainWindow window;
    MainWindowTestAccess access(window);
    sixImagesSomeLabelled(access);
    window.resize(1280, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ImageListPanel *list = window.imageList();
    LabelCanvas *canvas = window.labelCanvas();

    list->unlabeledFilter()->setChecked(false); // shows 0, 2 and 5
    QVERIFY2(outOfStep(window, 0).isEmpty(), qPrintable(outOfStep(window, 0)));
    // The film strip shows the same ids as the filtered list, in the same order.
    QCOMPARE(window.filmStripWidget()->shownIds(), (QList<int>{0, 2, 5}));
    canvas->setFocus();
    // D steps forward through 0, 2 and 5 and wraps to 0; A steps back to 5 and 2. Skip Previous
    // goes to the first, 0, and Skip Next to the last, 5. Approve on 5 wraps to 0.
    const QList<QPair<std::function<void()>, int>> steps = {
        {[&] { QTest::keyClick(canvas, Qt::Key_D); }, 2},
        {[&] { QTest::keyClick(canvas, Qt::Key_D); }, 5},
        {[&] { QTest::keyClick(canvas, Qt::Key_D); }, 0},
        {[&] { QTest::keyClick(canvas, Qt::Key_A); }, 5},
        {[&] { QTest::keyClick(canvas, Qt::Key_A); }, 2},
        {[&] { emit window.toolBarWidget()->skipPreviousClicked(); }, 0},
        {[&] { emit window.toolBarWidget()->skipNextClicked(); }, 5},
        {[&] { window.onApprove(); }, 0},
    };
    for (const auto &[step, expected] : steps) {
        step();
        QVERIFY2(outOfStep(window, expected).isEmpty(), qPrintable(outOfStep(window, expected)));
    }

    // The other filter: 1, 3 and 4, the first of them shown. Labelled, the
    // image shown leaves the list; the next step goes on from it.
    list->labeledFilter()->setChecked(false);
    list->unlabeledFilter()->setChecked(true);
    // With the other filter, 1, 3 and 4 are listed, and the first of them, 1, is shown.
    QVERIFY2(outOfStep(window, 1).isEmpty(), qPrintable(outOfStep(window, 1)));
    QCOMPARE(window.filmStripWidget()->shownIds(), (QList<int>{1, 3, 4}));
    // A box on image 1 labels it, so the unlabelled filter hides it while it is still shown.
    canvas->setAnnotations({box({2, 2, 6, 6})});
    QVERIFY(!list->showsValue(1));
    // D goes on from the hidden image 1 to the next listed image, 3.
    QTest::keyClick(canvas, Qt::Key_D);
    QVERIFY2(outOfStep(window, 3).isEmpty(), qPrintable(outOfStep(window, 3)));

    // A list that shows nothing: nothing on the canvas, and D says why.
    list->unlabeledFilter()->setChecked(false);
    QVERIFY(!canvas->displayedEntryId().has_value());
    QVERIFY(!list->listView()->currentIndex().isValid());
    QTest::keyClick(canvas, Qt::Key_D);
    QVERIFY(!canvas->displayedEntryId().has_value());
    // D with an empty list shows nothing and reports the reason in the status bar.
    QVERIFY(statusText(window).startsWith(QStringLiteral("The Files list shows no image")));
    list->labeledFilter()->setChecked(true);
    // Turning a filter back on lists 0, 2 and 5 again, and the first of them, 0, is shown.
    QVERIFY2(outOfStep(window, 0).isEmpty(), qPrintable(outOfStep(window, 0)));
}

void TestProjectCommands::removingTheShownItemKeepsListAndCanvasTogether()
{
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    {
        // The video shown goes: the canvas is empty, and the list highlights
        // nothing (not an image the canvas does not show).
        MainWindow window;
        MainWindowTestAccess access(window);
        for (int i = 0; i < 2; ++i)
            access.project().dataset.addImage(memoryImage(QStringLiteral("m%1.png").arg(i), 40, 30));
        for (int i = 0; i < 2; ++i) {
            VideoEntry video;
            video.filePath = QStringLiteral("/v/%1.mp4").arg(i);
            video.width = 64;
            video.height = 48;
            video.frameCount = 10;
            access.project().dataset.addVideo(video);
        }
        access.refreshUi();
        // Frame 2 of video 1 is shown, with the video selected in the list.
        access.showVideoFrame(1, 2, frame);
        window.imageList()->selectVideo(1);
        prompts.answers.enqueue(int(QMessageBox::Yes));
        window.onDeleteVideos({1});
        QVERIFY(!window.isVideoMode());
        QVERIFY(!window.labelCanvas()->displayedEntryId().has_value());
        QVERIFY(!window.imageList()->listView()->currentIndex().isValid());
        // No image is current after the shown video goes.
        QCOMPARE(window.currentImage(), -1);
        // The next step shows an image, and the list follows it.
        window.onNext();
        // With no image current, Next shows id 1, the second image, which agrees with an unknown
        // id counting as the first position.
        QVERIFY2(outOfStep(window, 1).isEmpty(), qPrintable(outOfStep(window, 1)));

        // A video that is not shown goes: the image shown stays highlighted.
        prompts.answers.enqueue(int(QMessageBox::Yes));
        window.onDeleteVideos({0});
        // Removing a video that is not shown leaves image 1 shown and highlighted.
        QVERIFY2(outOfStep(window, 1).isEmpty(), qPrintable(outOfStep(window, 1)));
    }
    {
        // The image shown goes while the list is filtered: the next image the
        // list shows takes its place on the canvas and in the list.
        MainWindow window;
        MainWindowTestAccess access(window);
        sixImagesSomeLabelled(access);
        // Only 0, 2 and 5 are listed; 0 is shown.
        window.imageList()->unlabeledFilter()->setChecked(false); // 0, 2, 5
        QVERIFY2(outOfStep(window, 0).isEmpty(), qPrintable(outOfStep(window, 0)));
        prompts.answers.enqueue(int(QMessageBox::Yes));
        window.onDeleteImages({0});
        // Image 0 goes, and 2, the next listed, takes its place.
        QVERIFY2(outOfStep(window, 2).isEmpty(), qPrintable(outOfStep(window, 2)));
        prompts.answers.enqueue(int(QMessageBox::Yes));
        window.onDeleteImages({5, 2});
        // With 2 and 5 also gone the filtered list is empty, so the canvas shows nothing even
        // though 1, 3 and 4 remain.
        QVERIFY(!window.labelCanvas()->displayedEntryId().has_value());
        QVERIFY(!window.imageList()->listView()->currentIndex().isValid());
    }
}

void TestProjectCommands::picturesDecodeAFewAtATime()
{
    // Stepping quickly through pictures that take long to read: only a few
    // decodes run at once, and a selection waiting for its turn gives it to
    // the next one; the last picture selected is the one shown.
    auto gate = std::make_shared<DecodeGate>();
    const QByteArray png = encoded(Qt::blue, "PNG", 60, 40);
    MainWindow window;
    MainWindowTestAccess access(window);
    constexpr int count = 10;
    for (int i = 0; i < count; ++i) {
        ImageEntry entry = imageEntry(QStringLiteral("p%1.png").arg(i), 60, 40);
        // All ten entries share one gate, so their reads are counted together.
        entry.storedBytes = std::make_shared<GatedBytes>(gate, png);
        access.project().dataset.addImage(entry);
    }
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi(); // image 0 starts decoding
    // Nine steps reach image 9 at once, without waiting for any decode.
    for (int i = 1; i < count; ++i)
        window.onNext();
    QCOMPARE(window.currentImage(), count - 1);
    QTRY_VERIFY(gate->inFlight >= 2);
    // No further decode has started: none is started but by a selection (made
    // above) or a place freed.
    QCOMPARE(access.pictureDecodesRunning(), 2);
    // No more than two gated reads ever waited at once.
    QCOMPARE(gate->peak.load(), 2);

    // Twenty permits, more than are needed, so no read can be left waiting.
    gate->open.release(count * 2);
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), count - 1);
    QTRY_COMPARE(gate->inFlight.load(), 0);
    // The first two, then the last selected: the ones passed over are never read.
    QCOMPARE(gate->reads.load(), 3);
    QCOMPARE(window.imageList()->listView()->currentIndex().data(Qt::UserRole).toInt(), count - 1);
}

void TestProjectCommands::stalledDecodeFreesItsPlace()
{
    // Two reads that hang (a network path that stopped answering) hold their
    // places only for a while: a later picture is decoded all the same, and
    // shown. Results of the hung reads, when they come at last, are handed
    // over too (the window drops those of pictures no longer selected).
    auto gate = std::make_shared<DecodeGate>();
    auto quick = std::make_shared<DecodeGate>();
    // One permit, so the third picture's read passes at once.
    quick->open.release(1);
    const QByteArray png = encoded(Qt::blue, "PNG", 6, 4);
    // A queue built directly, outside any window.
    PictureDecodeQueue queue(nullptr, 2, 300);
    QList<int> delivered;
    for (int i = 0; i < 3; ++i) {
        ImageEntry entry = imageEntry(QStringLiteral("p%1.png").arg(i), 6, 4);
        entry.id = i;
        entry.storedBytes = std::make_shared<GatedBytes>(i < 2 ? gate : quick, png);
        // Each request records its index once it yields pixels. A null result records nothing.
        queue.request(entry, 1, [&delivered, i](const PictureDecodeQueue::Result &result) {
            if (!result.pixels.isNull())
                delivered.append(i);
        });
    }
    // With two requests running, the third waits for a place.
    QCOMPARE(queue.running(), 2);
    QVERIFY(queue.hasWaiting());
    // Picture 2 is decoded and delivered while pictures 0 and 1 still hang.
    QTRY_COMPARE(delivered, QList<int>{2});
    // Both hung reads are still blocked at the gate.
    QCOMPARE(gate->inFlight.load(), 2);
    // Releases the hung reads; their results are delivered too.
    gate->open.release(2);
    QTRY_COMPARE(delivered.size(), 3);
    // When all three are done, nothing is running.
    QCOMPARE(queue.running(), 0);
}

void TestProjectCommands::endToEndSession()
{
    QTemporaryDir dir;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    NewProjectSpec spec;
    spec.projectType = QStringLiteral("segmentation");
    spec.name = QStringLiteral("Garden");
    spec.classes = {{QStringLiteral("leaf"), QColor(0, 160, 0)}};
    for (int i = 0; i < 3; ++i)
        spec.imagePaths << writeImage(QDir(dir.path()), QStringLiteral("g%1.png").arg(i), 400, 300,
                                      QColor::fromHsv(i * 90, 200, 200));
    const QString path = dir.filePath(QStringLiteral("garden.qmk"));
    spec.savePath = path;
    // The project is created and saved to garden.qmk before any drawing.
    window.createProject(spec);
    QCOMPARE(window.currentProject().dataset.images.size(), 3);

    LabelCanvas *canvas = window.labelCanvas();
    QTRY_COMPARE(canvas->displayedEntryId(), 0);
    // Actual size, so the click points below fall on the image's own pixel grid.
    canvas->zoomActualSize();
    window.labelCanvas()->setFocus();
    QCOMPARE(canvas->currentTool(), int(Tool::Polygon));
    // A segmentation project has no box tool: B leaves the polygon tool on.
    QTest::keyClick(canvas, Qt::Key_B);
    QCOMPARE(canvas->currentTool(), int(Tool::Polygon));
    // Four corners from (30, 30) to (130, 110). The polygon's box comes back after reopening as
    // (30, 30, 100, 80).
    for (const QPointF &p : {QPointF(30, 30), QPointF(130, 30), QPointF(130, 110), QPointF(30, 110)})
        clickAt(canvas, p);
    clickAt(canvas, {30, 30}); // closes the polygon at its first point
    QTest::keyClick(canvas, Qt::Key_V);
    QTest::keyClick(canvas, Qt::Key_P);
    for (const QPointF &p : {QPointF(200, 50), QPointF(300, 60), QPointF(260, 160)})
        clickAt(canvas, p);
    clickAt(canvas, {200, 50});
    QCOMPARE(canvas->annotations().size(), 2);
    QVERIFY(window.isModified());

    // Saves to the known path with no dialog.
    window.onSaveProject();
    QVERIFY(!window.isModified());
    // Kept so the save after reopening can be compared byte for byte.
    const QByteArray firstSave = readAll(path);
    window.onCloseProject();
    QVERIFY(window.currentProject().dataset.images.isEmpty());
    // After closing, the canvas shows nothing.
    QVERIFY(!canvas->displayedEntryId().has_value());

    prompts.answers.enqueue(path);
    window.onOpenProject();
    QTRY_VERIFY(!window.isJobRunning());
    const Project &reopened = window.currentProject();
    QCOMPARE(reopened.projectType, QStringLiteral("segmentation"));
    QCOMPARE(reopened.dataset.images.size(), 3);
    const QList<Annotation> labels = reopened.dataset.images.at(0).labels;
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0).kind, int(Polygon));
    QCOMPARE(labels.at(0).bbox, QRectF(30, 30, 100, 80));
    QCOMPARE(labels.at(1).kind, int(Polygon));
    // The second polygon was closed at its first point and keeps three points.
    QCOMPARE(labels.at(1).points.size(), 3);
    QTRY_COMPARE(canvas->displayedEntryId(), 0);
    QCOMPARE(canvas->annotations().size(), 2);

    window.onSaveProject();
    // Reopening and saving again writes the same bytes. Nothing is lost or reordered on the way
    // through.
    QCOMPARE(readAll(path), firstSave);
}

QM_TEST_MAIN(TestProjectCommands)
#include "tst_projectcommands.moc"

// The export commands of the main window, run as a user runs them: the export
// dialog answered from inside its exec, the job on its worker, the outcome in
// the status bar or a message box. Videos are made on the spot with Debian's
// ffmpeg from frames whose pixels tell their index, so an exported frame file
// shows whether it holds the picture its labels belong to.

#include "AppTestSupport.h"
#include "MainWindowTestAccess.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"
#include "VideoFixtures.h"

#include "FormatTestSupport.h"

#include "chrome/ToolBar.h"
#include "formats/AnnotatedFrameExtractor.h"
#include "formats/CocoHandler.h"
#include "formats/ui/ExportDialog.h"
#include "formats/ProgressThrottle.h"
#include "formats/QpkgHandler.h"
#include "formats/YoloHandler.h"
#include "model/ProjectFile.h"
#include "panels/ImageListPanel.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Quillmark;
using namespace AppTest;

namespace {

// What the user does in the export dialog.
struct DialogChoice {
    // Matched against each format card's tooltip, so it must be the exact name the dialog shows,
    // such as "COCO" or "YOLOv8"; a name no card carries leaves the dialog's own choice in place.
    QString format;
    // Typed into the path field as it stands; a relative path is refused by the command, as
    // unusableOutputPaths shows.
    QString path;
    // Tests fill this struct by position in braces, in field order: format, path, split, train,
    // valid, shuffle, base64, copyImages. So a sixth value sets shuffle, not copyImages.
    bool split = false;
    // Percent of entries for training. With 60 / 20 and 5 entries the status reads train 3 / valid
    // 1 / test 1; with these defaults and 4 entries it reads 3 / 1 / 0.
    int train = 70;
    // Percent for validation; the test share is what is left after train and valid, so 100 / 0
    // puts every entry in train.
    int valid = 20;
    // Left on by default; tests that compare which entry lands in which split turn it off so the
    // order stays the dataset's own.
    bool shuffle = true;
    // Only the LabelMe format reads this box; it decides whether each JSON file carries the
    // picture's bytes or names a copied file.
    bool base64 = false;
    // When false the labels name the project's own image files, and only video frames, which have
    // no file of their own, are written out.
    bool copyImages = true;
};

// Finds a box by its visible text and returns the first match, or null. Callers use the result
// without a check, so the labels here must match the dialog's texts exactly.
QCheckBox *checkBox(QWidget *dialog, const QString &text)
{
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// Does nothing when the modal is not the export dialog, so a test that meets some other dialog
// fails on its checks rather than here. With clickExport false the caller can read the dialog's
// preview before starting the export itself.
void fillExportDialog(QWidget *modal, const DialogChoice &choice, bool clickExport = true)
{
    auto *dialog = qobject_cast<ExportDialog *>(modal);
    if (!dialog)
        return;
    // Every card whose tooltip equals the format is clicked; the cards are found by object name,
    // so the number of cards does not matter.
    for (QToolButton *card : dialog->findChildren<QToolButton *>(QStringLiteral("exportFormatCard"))) {
        if (card->toolTip() == choice.format)
            card->click();
    }
    // The widgets are found by object name and used without a null check: a renamed widget in the
    // dialog makes these tests stop here.
    dialog->findChild<QLineEdit *>(QStringLiteral("exportPath"))->setText(choice.path);
    checkBox(dialog, QStringLiteral("Split into train / valid / test"))->setChecked(choice.split);
    dialog->findChild<QSpinBox *>(QStringLiteral("exportTrainPct"))->setValue(choice.train);
    dialog->findChild<QSpinBox *>(QStringLiteral("exportValidPct"))->setValue(choice.valid);
    checkBox(dialog, QStringLiteral("Shuffle images before split"))->setChecked(choice.shuffle);
    checkBox(dialog, QStringLiteral("Embed images as base64 (imageData field)"))->setChecked(choice.base64);
    checkBox(dialog, QStringLiteral("Copy image files to output directory"))->setChecked(choice.copyImages);
    // Clicking Export ends the dialog's exec, after which the command goes on to start its job.
    if (clickExport)
        dialog->findChild<QPushButton *>(QStringLiteral("exportBtn"))->click();
}

// The dialog's summary line once its counts are in (the pictures are looked
// at first, as the export looks at them).
QString settledSummary(QWidget *dialog)
{
    // The summary is taken to be the last muted label that is not the "·" separator; later matches
    // replace earlier ones in this loop.
    QLabel *summary = nullptr;
    for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("mutedLabel"))) {
        if (label->text() != QStringLiteral("·"))
            summary = label;
    }
    // The dialog first shows a text starting with "Checking" while it looks at the pictures; the
    // counts are read only once it changes. Empty on a timeout or when no label qualifies.
    if (!summary || !QTest::qWaitFor([summary] { return !summary->text().startsWith(QStringLiteral("Checking")); },
                                     QmTest::patienceMs))
        return {};
    return summary->text();
}

// Starts an export through the dialog; returns once the command has returned
// (the export may still be running).
void startExport(MainWindow &window, const DialogChoice &choice)
{
    // The step must be queued before the command is called, because the command blocks in the
    // dialog's exec and the zero timer fires from inside that loop. The choice is copied into the
    // step.
    onNextModal([choice](QWidget *modal) { fillExportDialog(modal, choice); });
    window.onExportDataset();
}

// True means only that no job is running any more, not that the export succeeded; callers check
// the prompts and the status bar for the outcome.
bool exportThroughWindow(MainWindow &window, const DialogChoice &choice)
{
    startExport(window, choice);
    // The clock bounds the wait at the shared patience, so a job that never ends fails the test
    // instead of hanging it.
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop between checks, which is how the worker's results reach the window
    // and end the job.
    while (window.isJobRunning() && clock.elapsed() < QmTest::patienceMs)
        QTest::qWait(20);
    return !window.isJobRunning();
}

// An image file of one colour, its folder made first.
QString picture(const QDir &dir, const QString &name, int w, int h, const QColor &color)
{
    // The name may hold subfolders, such as "src/street.png", and saving an image does not make
    // missing folders, so they are made first.
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    return writeImage(dir, name, w, h, color);
}

// A video of `count` frames whose pictures show the codes offset .. offset + count - 1.
QString makeVideo(const QDir &dir, const QString &name, int count, int codeOffset = 0,
                  const QStringList &codec = VideoFixture::mjpegCodec())
{
    // The frames are written as numbered pictures in a folder beside the video, named after it
    // with ".frames" added, and then encoded in order.
    const QString framesDir = dir.filePath(name + QStringLiteral(".frames"));
    QDir().mkpath(framesDir);
    for (int i = 0; i < count; ++i) {
        // Frame i shows code i + codeOffset, so with an offset of 100 the video's frame 5 shows
        // 105; the size 120 x 96 is the one videoEntry states.
        VideoFixture::codedFrame(i + codeOffset, 120, 96)
            .save(QDir(framesDir).filePath(QStringLiteral("f%1.png").arg(i, 5, 10, QLatin1Char('0'))));
    }
    // The video's own folder may not exist yet, as with "day2/Clip.avi", so it is made before the
    // encoder writes there.
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString log;
    // Encoded at 25 frames a second with the given codec arguments. A failed encode only warns and
    // still returns the path, so the test then fails on the missing or unreadable video.
    if (!VideoFixture::encode(QDir(framesDir), QStringLiteral("25"), codec, path, &log))
        qWarning("ffmpeg failed: %s", qPrintable(log));
    return path;
}

// The size, frame count and rate are fixed and not read from the file: a video of 12 frames is
// still entered as 30, and a label at frame 500 lies past the stated end.
VideoEntry videoEntry(const QString &path, const QMap<int, QList<Annotation>> &frames)
{
    VideoEntry video;
    video.filePath = path;
    video.width = 120;
    video.height = 96;
    video.frameCount = 30;
    video.fps = 25;
    video.frameLabels = frames;
    return video;
}

// Every file below `root` by file name -> path.
QMap<QString, QString> filesByName(const QString &root)
{
    // Keyed by bare file name, so a split export's train, valid and test subfolders are searched
    // at once; two files of one name in different folders keep only the one met last.
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QFileInfo(path).fileName(), path);
    }
    return files;
}

// A missing or unreadable file gives -1, which no frame code equals, so a compare against an
// expected code fails instead of passing by chance.
int codeOfPicture(const QString &path)
{
    const QImage picture(path);
    return picture.isNull() ? -1 : VideoFixture::frameCode(picture);
}

// The read-back image whose file is named `fileName`.
const ImageEntry *readBack(const Dataset &dataset, const QString &fileName)
{
    // Matches on file name alone, since an import may place the picture under another folder; the
    // first match is returned, or null.
    for (const ImageEntry &image : dataset.images) {
        if (QFileInfo(image.filePath).fileName() == fileName)
            return &image;
    }
    return nullptr;
}

// The label file holds one line of these numbers.
bool sameNumbers(const QString &labelFile, const QList<double> &expected)
{
    // The file is trimmed and split on single spaces, so one line of values separated by one space
    // each is expected; a mismatch in count prints the file.
    const QList<QByteArray> fields = FormatTest::readFile(labelFile).trimmed().split(' ');
    if (fields.size() != expected.size()) {
        qWarning("%s: %s", qPrintable(labelFile), FormatTest::readFile(labelFile).constData());
        return false;
    }
    for (int i = 0; i < fields.size(); ++i) {
        // Each value must be within 1e-5 of the expected one, enough for normalised coordinates
        // such as 40 / 96 written as a decimal.
        if (std::abs(fields.at(i).toDouble() - expected.at(i)) > 1e-5)
            return false;
    }
    return true;
}

QStringList tempLeftovers(const QString &tempDir)
{
    // Lists entries in the test's temporary folder whose names start with "qmkexport"; tests
    // require it to be empty after each export, so any such file the export leaves behind shows up
    // here.
    return QDir(tempDir).entryList({QStringLiteral("qmkexport*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

// Drives the window's dataset and package export commands end to end. Each test makes its own
// window and project in a subfolder of one temporary folder, with prompts answered from a script.
class TestExportCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttonsReachTheCommands();
    void formatListPerProjectType_data();
    void formatListPerProjectType();
    void unusableOutputPaths();
    void nonEmptyFolderIsAskedAbout();
    void exportWithVideoToYoloSplitAndCoco();
    void framesStayWhenNoImagesAreCopied();
    void collidingVideoNamesKeepTheirOwnFrames();
    void reorderedVideoFramesMatchTheDecoderThroughAPackage();
    void unreadableFramesAreSkippedAndCounted();
    void packagedVideoIsDecodedFromATemporaryCopy();
    void extractionRunsWithoutANestedEventLoop();
    void imageWithoutPixelsFailsTheExportByName();
    void progressIsThrottledAndEndsFull();
    void throttleKeepsFirstAndLastReports();
    void labelMeEmbedsImagesOnlyWhenAsked();
    void packageExportRoundTrip();
    void packageExportNamesAndRefusals();
    void packageExportTellsOfMissingMedia();
    void filesThatAreNoPicturesAreNamed();
    void previewCountsWhatTheExportWrites_data();
    void previewCountsWhatTheExportWrites();

private:
    // One folder for the whole run; each test writes under its own subfolder so the outputs of
    // different tests cannot mix.
    QTemporaryDir temp;
    // Set as TMPDIR in initTestCase, so the export's temporary files land here where tempLeftovers
    // can look for them.
    QString tempFolder;
    // Made fresh in init for each test, so calls and queued answers never carry over from one test
    // to the next.
    QmTest::ScriptedPrompts *prompts = nullptr;
    // Installs the scripted prompts for the test; it must be reset before the prompts object is
    // deleted, which cleanup does in that order.
    std::unique_ptr<QmTest::PromptsOverride> installed;
};

// The whole test case is skipped when ffmpeg cannot be found, since most tests encode their own
// videos.
void TestExportCommands::initTestCase()
{
    if (VideoFixture::ffmpeg().isEmpty())
        QSKIP("ffmpeg is not installed");
    // Temporary files of the export go to a folder of this test, where
    // leftovers can be seen.
    tempFolder = temp.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    // TMPDIR decides the folder QDir::tempPath returns on Unix; the compare below proves the
    // export will see the test's folder.
    qputenv("TMPDIR", tempFolder.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), tempFolder);
}

void TestExportCommands::init()
{
    prompts = new QmTest::ScriptedPrompts;
    // The override takes the raw pointer; the test keeps ownership and frees the prompts in
    // cleanup.
    installed = std::make_unique<QmTest::PromptsOverride>(prompts);
}

void TestExportCommands::cleanup()
{
    // Removing the override first means the window can no longer reach the prompts when they are
    // deleted on the next line.
    installed.reset();
    delete prompts;
    prompts = nullptr;
}

// An entry whose file does not exist is enough for both export buttons to be enabled; the picture
// is not read here.
void TestExportCommands::buttonsReachTheCommands()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addImage(imageEntry("/nowhere/a.png", 10, 10));
    access.projectPath() = temp.filePath(QStringLiteral("p.qmk"));
    access.refreshUi();
    access.updateTitle();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *exportDataset = window.toolBarWidget()->button(ToolBar::ExportDataset);
    QPushButton *exportPackage = window.toolBarWidget()->button(ToolBar::ExportPackage);
    QVERIFY(exportDataset->isEnabled());
    QVERIFY(exportPackage->isEnabled());

    bool dialogShown = false;
    // The dialog is rejected from inside its exec so that the click below returns and the test
    // goes on.
    onNextModal([&dialogShown](QWidget *modal) {
        dialogShown = qobject_cast<ExportDialog *>(modal) != nullptr;
        qobject_cast<QDialog *>(modal)->reject();
    });
    // The click only returns after the dialog's exec has ended, so dialogShown is already set when
    // it is checked.
    QTest::mouseClick(exportDataset, Qt::LeftButton);
    QVERIFY(dialogShown);
    // The package command asks for a save path through the prompts; with no answer queued the test
    // checks only that the one save prompt was made.
    QTest::mouseClick(exportPackage, Qt::LeftButton);
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("save"));
}

// Pose and face projects are offered two formats only; every other type, and a project with no
// type, is offered the full list in this order.
void TestExportCommands::formatListPerProjectType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("formats");
    // The order of this list is compared exactly against what the dialog shows.
    const QStringList all = {"COCO",          "LabelMe",      "CreateML",        "Darknet",
                             "CVAT XML",      "Pascal VOC",   "Florence-2",      "Multiclass",
                             "CLIP",          "PaliGemma",    "RetinaNet",       "YOLOv8",
                             "YOLOv9",        "YOLOv11",      "YOLOv12",         "YOLOv5 PyTorch",
                             "YOLOv5 OBB",    "YOLOv6 MT",    "YOLOv7 PyTorch",  "YOLOv4 PyTorch",
                             "YOLOv4 Scaled", "YOLOv3 Keras", "YOLO TensorFlow", "Roboflow YOLO",
                             "YOLOv8 OBB",    "YOLO"};
    const QStringList pose = {"COCO", "YOLO Pose"};
    QTest::newRow("pose") << "pose" << pose;
    QTest::newRow("face") << "face" << pose;
    QTest::newRow("object_detection") << "object_detection" << all;
    QTest::newRow("segmentation") << "segmentation" << all;
    QTest::newRow("classification") << "classification" << all;
    QTest::newRow("no type") << "" << all;
}

void TestExportCommands::formatListPerProjectType()
{
    QFETCH(QString, type);
    QFETCH(QStringList, formats);
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().projectType = type;
    access.project().dataset.addImage(imageEntry("/nowhere/a.png", 10, 10));
    access.project().dataset.addImage(imageEntry("/nowhere/b.png", 10, 10));
    // Three annotated frames: the dialog counts the pictures the export writes.
    access.project().dataset.addVideo(
        videoEntry("/nowhere/v.mp4", {{1, {box({1, 1, 2, 2})}}, {5, {box({1, 1, 2, 2})}}, {9, {box({1, 1, 2, 2})}}}));
    // Filled by the step inside the dialog's exec and compared only after the command has
    // returned.
    QStringList shown;
    QString summary;
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<ExportDialog *>(modal);
        QVERIFY(dialog);
        shown = dialog->formatNames();
        summary = settledSummary(dialog);
        dialog->reject();
    });
    window.onExportDataset();
    QCOMPARE(shown, formats);
    // 5 counts the 2 images plus the 3 annotated frames; the frames of the video that carry no
    // labels are not counted.
    QCOMPARE(summary, QStringLiteral("5 images  ·  no output path selected"));
    // Rejecting the dialog starts no job and raises no prompt.
    QVERIFY(!window.isJobRunning());
    QVERIFY(prompts->calls.isEmpty());
}

// Covers two paths that are refused before any job starts: none at all, and a relative one.
void TestExportCommands::unusableOutputPaths()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addImage(imageEntry("/nowhere/a.png", 10, 10));
    // Accepted without a path (Export itself stays disabled then).
    onNextModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->accept(); });
    window.onExportDataset();
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("warning"));
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Export"));
    QCOMPARE(prompts->calls.at(0).text, QStringLiteral("No output path selected."));

    // A relative path would write wherever the program was started.
    startExport(window, {QStringLiteral("COCO"), QStringLiteral("exports/out")});
    QCOMPARE(prompts->calls.size(), 2);
    QCOMPARE(prompts->calls.at(1).kind, QStringLiteral("warning"));
    QVERIFY(prompts->calls.at(1).text.contains(QStringLiteral("\"exports/out\"")));
    QVERIFY(!window.isJobRunning());
    // Proves nothing was made relative to the working folder, where "exports/out" would otherwise
    // have resolved.
    QVERIFY(!QFileInfo::exists(QStringLiteral("exports")));
}

// A folder that already holds files brings a question: No leaves it as it was, Yes writes the
// export beside the old file without removing it.
void TestExportCommands::nonEmptyFolderIsAskedAbout()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    const QString picture = temp.filePath(QStringLiteral("ask/src/a.png"));
    QVERIFY(FormatTest::writeImage(picture, 20, 10));
    access.project().dataset.addImage(imageEntry(picture, 20, 10, {box({0, 0, 20, 10})}));
    const QString out = temp.filePath(QStringLiteral("ask/out"));
    QVERIFY(FormatTest::writeFile(out + QStringLiteral("/old.txt"), "earlier export"));

    // Answers the question that the non-empty folder brings; the value is the standard No button.
    prompts->answers.enqueue(int(QMessageBox::No));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), out}));
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("question"));
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Export"));
    QVERIFY(prompts->calls.at(0).text.contains(QDir::toNativeSeparators(out)));
    // Only the earlier file is there, so answering No wrote nothing.
    QCOMPARE(FormatTest::filesBelow(out), QStringList{"old.txt"});

    prompts->answers.enqueue(int(QMessageBox::Yes));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), out}));
    QCOMPARE(prompts->calls.size(), 2);
    // The export's picture copy and annotation file sit beside the earlier file, which is kept.
    QCOMPARE(FormatTest::filesBelow(out), (QStringList{"a.png", "annotations.json", "old.txt"}));

    // An empty folder, or one that does not exist yet, is used without a question.
    const QString fresh = temp.filePath(QStringLiteral("ask/fresh"));
    QVERIFY(QDir().mkpath(fresh));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), fresh}));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), temp.filePath(QStringLiteral("ask/new/deep"))}));
    // Still two calls: neither the empty folder nor the folder made on the spot asked anything.
    QCOMPARE(prompts->calls.size(), 2);
    // The nested folder "ask/new/deep" was made by the export itself.
    QVERIFY(QFileInfo::exists(temp.filePath(QStringLiteral("ask/new/deep/annotations.json"))));
}

// Three pictures and a video with two labelled frames go out as YOLO with a split and as COCO
// without one; the frames must carry their own pictures and labels, and the project must stay
// untouched.
void TestExportCommands::exportWithVideoToYoloSplitAndCoco()
{
    const QDir dir(temp.filePath(QStringLiteral("real")));
    QVERIFY(QDir().mkpath(dir.path()));
    MainWindow window;
    MainWindowTestAccess access(window);
    Project &project = access.project();
    project.projectType = QStringLiteral("object_detection");
    project.dataset.addClass(QStringLiteral("cat"), QColor("#4d8dff"));
    project.dataset.addClass(QStringLiteral("dog"), QColor("#ff5757"));
    // Boxes on the picture's border and a polygon touching two borders.
    const QString a = picture(dir, QStringLiteral("src/street.png"), 64, 48, Qt::darkGreen);
    const QString b = picture(dir, QStringLiteral("src/park.jpg"), 80, 40, Qt::darkBlue);
    const QString c = picture(dir, QStringLiteral("src/empty.png"), 32, 32, Qt::gray);
    // The first box covers the whole 64 x 48 picture, so its edges lie on the picture's borders.
    project.dataset.addImage(imageEntry(a, 64, 48, {box({0, 0, 64, 48}, "cat"), box({10, 8, 20, 12}, "dog")}));
    // The polygon's points lie on the top and left borders and on the right corner.
    project.dataset.addImage(imageEntry(b, 80, 40, {FormatTest::polygon("dog", {{0, 0}, {80, 0}, {40, 20}, {0, 40}})}));
    project.dataset.addImage(imageEntry(c, 32, 32));
    // Frames annotated out of order; each frame's box differs.
    const QString clip = makeVideo(dir, QStringLiteral("media/clip.avi"), 30);
    // Frame 12 is inserted before frame 3; the map keeps its keys in ascending order either way.
    project.dataset.addVideo(
        videoEntry(clip, {{12, {box({60, 40, 60, 56}, "dog")}}, {3, {box({0, 0, 30, 24}, "cat")}}}));
    access.refreshUi();

    // The bar counts the two frames first, then the job's steps after them.
    QProgressBar *bar = window.progressBarWidget();
    // Records the value only when it equals the bar's maximum, so it ends as the highest maximum
    // the bar reached while full.
    int highest = 0;
    connect(bar, &QProgressBar::valueChanged, this, [&highest, bar](int value) {
        if (value == bar->maximum())
            highest = std::max(highest, value);
    });

    // YOLO with a split, shuffled.
    const QString yoloOut = dir.filePath(QStringLiteral("yolo"));
    // Split 60 / 20 with shuffle on; the 5 entries are 3 pictures and 2 frames.
    QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLO"), yoloOut, true, 60, 20}));
    // The bar's full value is 2 frame extractions plus 5 entry writes.
    QCOMPARE(highest, 2 + 5);
    QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
    // 60 percent of 5 is 3 for train, 20 percent is 1 for valid, and the 1 left over goes to test.
    QCOMPARE(statusText(window), QStringLiteral("Exported 5 images  (train 3 / valid 1 / test 1)  → %1").arg(yoloOut));
    // After the job the toolbar is no longer busy, the image list is usable again and the bar is
    // hidden.
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(window.progressBarWidget()->isHidden());

    // The frames went with their own pictures and labels.
    const QMap<QString, QString> yoloFiles = filesByName(yoloOut);
    // Frame codes tie each written picture to its index: the file named for frame 3 must show code
    // 3, not some other frame's picture.
    QCOMPARE(codeOfPicture(yoloFiles.value(QStringLiteral("clip_frame_000003.jpg"))), 3);
    QCOMPARE(codeOfPicture(yoloFiles.value(QStringLiteral("clip_frame_000012.jpg"))), 12);
    // The dataset holds a polygon: every box is written as its four corners.
    QVERIFY(sameNumbers(yoloFiles.value(QStringLiteral("clip_frame_000003.txt")),
                        {0, 0, 0, 0.25, 0, 0.25, 0.25, 0, 0.25}));
    // Box (60, 40, 60, 56) of class 1 spans x 60..120 and y 40..96, giving corners (0.5, 40/96),
    // (1, 40/96), (1, 1), (0.5, 1).
    QVERIFY(sameNumbers(yoloFiles.value(QStringLiteral("clip_frame_000012.txt")),
                        {1, 0.5, 40.0 / 96, 1, 40.0 / 96, 1, 1, 0.5, 1}));
    // Nothing of the extraction stays behind, in the output or the temporary folder.
    QVERIFY2(!QFileInfo::exists(yoloOut + QStringLiteral("/images")), "frames left outside the split folders");
    QCOMPARE(tempLeftovers(tempFolder), QStringList());

    // Read as YOLO loaders read it (Debian's python3-yaml), and by our import.
    QByteArray output;
    // An outside reader script checks the output with the two class names passed as a JSON list;
    // its output is printed when it fails.
    QVERIFY2(FormatTest::runReaderScript(QStringLiteral("check_yolo.py"), {yoloOut, R"(["cat", "dog"])"}, &output),
             output.constData());
    Dataset yolo;
    // Read back with the program's own YOLO import: all 5 entries, with frame 12's box restored to
    // pixel units within 0.01.
    QVERIFY(YoloHandler().importDataset(yoloOut, yolo, {}));
    QCOMPARE(yolo.images.size(), 5);
    const ImageEntry *frame12 = readBack(yolo, QStringLiteral("clip_frame_000012.jpg"));
    QVERIFY(frame12);
    QCOMPARE(frame12->labels.size(), 1);
    QCOMPARE(frame12->labels.at(0).className, QStringLiteral("dog"));
    FormatTest::fuzzyCompareRect(frame12->labels.at(0).bbox, QRectF(60, 40, 60, 56), 0.01);
    const ImageEntry *street = readBack(yolo, QStringLiteral("street.png"));
    QVERIFY(street);
    QCOMPARE(street->labels.size(), 2);
    FormatTest::fuzzyCompareRect(street->labels.at(0).bbox, QRectF(0, 0, 64, 48), 0.01);
    const ImageEntry *park = readBack(yolo, QStringLiteral("park.jpg"));
    QVERIFY(park);
    QCOMPARE(park->labels.size(), 1);
    // The polygon comes back as a polygon with its points, not as a box.
    QCOMPARE(park->labels.at(0).kind, int(Polygon));
    QVERIFY(FormatTest::pointsClose(park->labels.at(0).points, {{0, 0}, {80, 0}, {40, 20}, {0, 40}}, 0.01));

    // COCO without a split: one file, the pictures beside it.
    const QString cocoOut = dir.filePath(QStringLiteral("coco"));
    // Reset so the COCO run's full value is measured on its own.
    highest = 0;
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), cocoOut}));
    QVERIFY(prompts->calls.isEmpty());
    // Without a split the status names no train, valid or test counts.
    QCOMPARE(statusText(window), QStringLiteral("Exported 5 images → %1").arg(cocoOut));
    const QString json = cocoOut + QStringLiteral("/annotations.json");
    // The two 5s agree with the 5 entries written and with their 5 labels, 2 + 1 + 0 + 1 + 1.
    QVERIFY2(FormatTest::runReaderScript(QStringLiteral("check_coco.py"), {json, "5", "5"}, &output),
             output.constData());
    QCOMPARE(codeOfPicture(cocoOut + QStringLiteral("/clip_frame_000003.jpg")), 3);
    QCOMPARE(codeOfPicture(cocoOut + QStringLiteral("/clip_frame_000012.jpg")), 12);
    // The image order in the JSON is read to check where the frames are placed.
    const QJsonObject coco = QJsonDocument::fromJson(FormatTest::readFile(json)).object();
    // The frames follow the images, by ascending index.
    QStringList fileNames;
    for (const QJsonValue &image : coco.value("images").toArray())
        fileNames.append(image.toObject().value("file_name").toString());
    // Pictures keep the dataset's order and the frames follow, frame 3 before frame 12.
    QCOMPARE(fileNames,
             (QStringList{"street.png", "park.jpg", "empty.png", "clip_frame_000003.jpg", "clip_frame_000012.jpg"}));
    // Two frames, then five annotation writes and five image copies.
    QCOMPARE(highest, 2 + 5 + 5);
    Dataset back;
    QVERIFY(CocoHandler().importDataset(json, back, {}));
    QCOMPARE(back.images.size(), 5);
    const ImageEntry *frame3 = readBack(back, QStringLiteral("clip_frame_000003.jpg"));
    QVERIFY(frame3);
    // The frame's size is the video's 120 x 96, which the written picture also has.
    QCOMPARE(QSize(frame3->width, frame3->height), QSize(120, 96));
    QCOMPARE(frame3->labels.size(), 1);
    QCOMPARE(frame3->labels.at(0).className, QStringLiteral("cat"));
    FormatTest::fuzzyCompareRect(frame3->labels.at(0).bbox, QRectF(0, 0, 30, 24), 0.01);
    QCOMPARE(tempLeftovers(tempFolder), QStringList());
    // The project itself is untouched by the export.
    QCOMPARE(project.dataset.images.size(), 3);
    QVERIFY(!access.modified());
}

// Without copies of the pictures the labels name the project's own image
// files; a frame has no file but the one the export writes, which must stay
// with the dataset.
void TestExportCommands::framesStayWhenNoImagesAreCopied()
{
    // The folder is not made here; picture() and makeVideo make the folders they write into.
    const QDir dir(temp.filePath(QStringLiteral("nocopy")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    const QString street = picture(dir, QStringLiteral("src/street.png"), 64, 48, Qt::darkGreen);
    dataset.addImage(imageEntry(street, 64, 48, {box({0, 0, 64, 48})}));
    const QString clip = makeVideo(dir, QStringLiteral("media/clip.avi"), 30);
    dataset.addVideo(videoEntry(clip, {{12, {box({60, 40, 60, 56})}}, {3, {box({0, 0, 30, 24})}}}));

    struct Case {
        QString format;
        bool split;
    };
    // YOLO without a split and Pascal VOC with one; the video's frames must be written in both.
    for (const Case &c : {Case{QStringLiteral("YOLO"), false}, Case{QStringLiteral("Pascal VOC"), true}}) {
        const QString out = dir.filePath(c.format + QStringLiteral("_out"));
        // Train 100 and valid 0 put every entry in train, which is where the VOC check at the end
        // looks.
        DialogChoice choice{c.format, out, c.split, 100, 0};
        choice.copyImages = false;
        QVERIFY(exportThroughWindow(window, choice));
        QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
        // 3 counts the one picture plus the two frames.
        QVERIFY2(statusText(window).startsWith(QStringLiteral("Exported 3 images")), qPrintable(statusText(window)));
        // The project's image is named where it is, not copied.
        QVERIFY(!filesByName(out).contains(QStringLiteral("street.png")));
        // Both formats put the frame pictures under images/, the split VOC output included, whose
        // XML files go to train/.
        QCOMPARE(codeOfPicture(out + QStringLiteral("/images/clip_frame_000003.jpg")), 3);
        QCOMPARE(codeOfPicture(out + QStringLiteral("/images/clip_frame_000012.jpg")), 12);
        QCOMPARE(tempLeftovers(tempFolder), QStringList());
    }
    // A video named without its folder is not read from the working folder,
    // where a file of that name is some other video.
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("media"))));
    // The bare name has no folder to resolve against, so its frames are to be skipped.
    dataset.videos.first().filePath = QStringLiteral("clip.avi");
    const QString bare = dir.filePath(QStringLiteral("bare"));
    const bool exported = exportThroughWindow(window, {QStringLiteral("COCO"), bare});
    // The working folder is put back before the result is checked, so a failure does not leave the
    // rest of the run in the media folder.
    QVERIFY(QDir::setCurrent(startFolder));
    QVERIFY(exported);
    // Only the picture is written; the status names the 2 skipped frames and the video they came
    // from.
    QCOMPARE(statusText(window),
             QStringLiteral("Exported 1 images → %1  (2 video frames skipped: clip.avi)").arg(bare));
    QVERIFY(!QFileInfo::exists(bare + QStringLiteral("/clip_frame_000003.jpg")));

    // Box (0, 0, 30, 24) with no polygon in the dataset: centre 15 / 120 = 0.125 and 12 / 96 =
    // 0.125, size 30 / 120 = 0.25 and 24 / 96 = 0.25, class 0.
    QVERIFY(sameNumbers(dir.filePath(QStringLiteral("YOLO_out/labels/clip_frame_000003.txt")),
                        {0, 0.125, 0.125, 0.25, 0.25}));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("Pascal VOC_out/train/clip_frame_000012.xml"))));
}

// Two videos whose names differ only in case must not write frames to the same files; the second
// gets its id appended.
void TestExportCommands::collidingVideoNamesKeepTheirOwnFrames()
{
    const QDir dir(temp.filePath(QStringLiteral("collide")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    const QString first = makeVideo(dir, QStringLiteral("day1/clip.avi"), 30, 0);
    // The second video's codes start at 100, so its frame 5 shows 105 and frame 7 shows 107.
    const QString second = makeVideo(dir, QStringLiteral("day2/Clip.avi"), 30, 100);
    dataset.addVideo(videoEntry(first, {{5, {box({0, 0, 10, 10}, "cat")}}}));
    dataset.addVideo(videoEntry(second, {{5, {box({50, 50, 10, 10}, "dog")}}, {7, {box({1, 1, 5, 5}, "dog")}}}));
    // The id the dataset gave the second video, needed to predict its frame names.
    const int secondId = dataset.videos.at(1).id;

    const QString out = dir.filePath(QStringLiteral("out"));
    // The sixth value is shuffle (off); train 100 and valid 0 put all three frames under train.
    QVERIFY(exportThroughWindow(window, {QStringLiteral("Pascal VOC"), out, true, 100, 0, false}));
    QVERIFY(prompts->calls.isEmpty());
    const QString secondBase = QStringLiteral("Clip_%1").arg(secondId);
    QCOMPARE(FormatTest::filesBelow(out),
             (QStringList{"train/" + secondBase + "_frame_000005.jpg", "train/" + secondBase + "_frame_000005.xml",
                          "train/" + secondBase + "_frame_000007.jpg", "train/" + secondBase + "_frame_000007.xml",
                          "train/clip_frame_000005.jpg", "train/clip_frame_000005.xml"}));
    QCOMPARE(codeOfPicture(out + QStringLiteral("/train/clip_frame_000005.jpg")), 5);
    QCOMPARE(codeOfPicture(out + "/train/" + secondBase + "_frame_000005.jpg"), 105);
    QCOMPARE(codeOfPicture(out + "/train/" + secondBase + "_frame_000007.jpg"), 107);
    QVERIFY(FormatTest::readFile(out + QStringLiteral("/train/clip_frame_000005.xml")).contains("<name>cat</name>"));
    QVERIFY(FormatTest::readFile(out + "/train/" + secondBase + "_frame_000005.xml").contains("<name>dog</name>"));

    // The names on their own: a later video whose base is taken gets its id.
    QList<VideoEntry> named;
    const QList<QPair<QString, int>> videos = {{"/a/clip.avi", 4},  {"/b/Clip.avi", 9},   {"/x/CLIP.mp4", 2},
                                               {"/y/other.mkv", 3}, {"/z/clip_9.avi", 5}, {"", 6}};
    for (const auto &[path, id] : videos) {
        named.append(videoEntry(path, {}));
        named.last().id = id;
    }
    // "Clip" meets "clip" and becomes "Clip_9", "CLIP" becomes "CLIP_2", "clip_9" meets the taken
    // "Clip_9" and becomes "clip_9_5", and the empty path becomes "video".
    QCOMPARE(AnnotatedFrameExtractor::uniqueFrameBases(named),
             (QStringList{"clip", "Clip_9", "CLIP_2", "other", "clip_9_5", "video"}));
    // The index is padded to at least six digits; longer ones are written in full.
    QCOMPARE(AnnotatedFrameExtractor::frameFileName("clip", 1234567), QStringLiteral("clip_frame_1234567.jpg"));
}

// Videos whose pictures are stored out of display order (H.264 in MP4, Xvid in
// AVI, both with B-frames) and share a base name: every exported frame is the
// picture FFmpeg's sequential decode gives for its index, under its own name,
// with its box; again after the project went through a package and back.
void TestExportCommands::reorderedVideoFramesMatchTheDecoderThroughAPackage()
{
    const QDir dir(temp.filePath(QStringLiteral("reordered")));
    // Arguments for the encoder: Xvid with up to 2 B-frames between references and a group of 12
    // pictures, in 4:2:0.
    const QStringList xvid = {"-c:v", "libxvid", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"};
    const QString mp4 = makeVideo(dir, QStringLiteral("cam/clip.mp4"), 30, 0, VideoFixture::h264Codec(12));
    const QString avi = makeVideo(dir, QStringLiteral("other/clip.avi"), 30, 100, xvid);
    // Frame 0, 7 and the last one of FFmpeg's own sequential decode, which
    // may hold fewer pictures than the file has chunks (an AVI's packed
    // B-frames leave placeholders that decode to nothing).
    QHash<QString, QHash<int, QImage>> truth;
    QHash<QString, QList<int>> labelled;
    for (const QString &path : {mp4, avi}) {
        // The first decode only counts the pictures, so the last labelled index is one that really
        // exists.
        VideoFixture::SequentialDecode decode =
            VideoFixture::sequentialDecode(path, QStringLiteral("0:v:0"), QSize(120, 96));
        QVERIFY(decode.ok);
        // Labels go on frames 0, 7 and the last decoded picture; the second decode fetches just
        // those.
        const QList<int> frames = {0, 7, int(decode.codes.size()) - 1};
        decode = VideoFixture::sequentialDecode(path, QStringLiteral("0:v:0"), QSize(120, 96), frames);
        truth.insert(path, decode.pictures);
        labelled.insert(path, frames);
    }
    // The MP4 decodes to all 30 pictures; the AVI may give fewer, as the comment above says.
    QCOMPARE(labelled.value(mp4).last(), 29);
    // Each frame's box depends on its index: frame 7 gets (9, 6, 40, 30), since 7 / 2 is 3 in
    // integer division. The frame count is cut to the last labelled index plus one.
    auto project = [&](Dataset &dataset) {
        for (const QString &path : {mp4, avi}) {
            QMap<int, QList<Annotation>> frames;
            for (int i : labelled.value(path))
                frames.insert(i, {box({double(2 + i), double(3 + i / 2), 40, 30}, path == mp4 ? "cat" : "dog")});
            dataset.addVideo(videoEntry(path, frames));
            dataset.videos.last().frameCount = labelled.value(path).last() + 1;
        }
    };
    // Checks one export's frames against the decoder: the file of each labelled index, its
    // picture, its code and its label. COCO output is also read back.
    auto check = [&](const QString &out, const Dataset &dataset, bool yolo) {
        const QMap<QString, QString> files = filesByName(out);
        QStringList bases;
        for (int v = 0; v < 2; ++v) {
            const VideoEntry &video = dataset.videos.at(v);
            // The AVI is also named clip, so its base gets its id, as uniqueFrameBases does for
            // the later of two colliding names.
            const QString base = v == 0 ? QStringLiteral("clip") : QStringLiteral("clip_%1").arg(video.id);
            const QString source = v == 0 ? mp4 : avi;
            for (int i : labelled.value(source)) {
                const QString name = AnnotatedFrameExtractor::frameFileName(base, i);
                QVERIFY2(files.contains(name), qPrintable(name + " missing in " + out));
                const QImage written(files.value(name));
                const QImage picture = truth.value(source).value(i);
                // Above 40 dB the written JPEG is close to the decoder's picture; a neighbouring
                // frame would differ far more.
                const double db = VideoFixture::psnr(written, picture);
                QVERIFY2(db > 40, qPrintable(QStringLiteral("%1: %2 dB").arg(name).arg(db)));
                QCOMPARE(codeOfPicture(files.value(name)), VideoFixture::frameCode(picture));
                const QRectF want(2 + i, 3 + i / 2, 40, 30);
                if (yolo) {
                    // The YOLO label file has the frame's name with ".txt"; for frame 7 of the
                    // first video it holds 0, 29/120, 21/96, 40/120, 30/96.
                    const QString label = files.value(QFileInfo(name).completeBaseName() + ".txt");
                    QVERIFY(sameNumbers(label, {double(v == 0 ? 0 : 1), (want.center().x()) / 120.0,
                                                want.center().y() / 96.0, 40 / 120.0, 30 / 96.0}));
                }
            }
        }
        if (!yolo) {
            Dataset back;
            QVERIFY(CocoHandler().importDataset(out + QStringLiteral("/annotations.json"), back, {}));
            // Two videos with three labelled frames each give 6 entries.
            QCOMPARE(back.images.size(), 6);
            for (const ImageEntry &image : back.images) {
                // The index is read from the last six characters of the base name:
                // "clip_frame_000007" gives 7.
                const int i = QFileInfo(image.filePath).completeBaseName().right(6).toInt();
                QCOMPARE(image.labels.size(), 1);
                FormatTest::fuzzyCompareRect(image.labels.at(0).bbox, QRectF(2 + i, 3 + i / 2, 40, 30), 0.01);
            }
        }
    };
    const QString package = dir.filePath(QStringLiteral("saved/p.qmpkg"));
    {
        MainWindow window;
        MainWindowTestAccess access(window);
        access.project().projectType = QStringLiteral("object_detection");
        project(access.project().dataset);
        access.refreshUi();
        const QString yoloOut = dir.filePath(QStringLiteral("yolo1"));
        QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLOv8"), yoloOut, true, 60, 20}));
        QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
        check(yoloOut, access.project().dataset, true);
        const QString cocoOut = dir.filePath(QStringLiteral("coco1"));
        QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), cocoOut}));
        QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
        check(cocoOut, access.project().dataset, false);
        QVERIFY(QDir().mkpath(QFileInfo(package).absolutePath()));
        // The project is saved as a package, media included, for the second half to load.
        QVERIFY(window.saveProjectTo(package));
    }
    MainWindow window;
    MainWindowTestAccess access(window);
    // Loaded directly, without the window's open command, then shown with refreshUi.
    QVERIFY(loadProjectFile(access.project(), package));
    access.refreshUi();
    QCOMPARE(access.project().dataset.videos.size(), 2);
    const QString yoloOut = dir.filePath(QStringLiteral("yolo2"));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLOv8"), yoloOut, true, 60, 20}));
    QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
    check(yoloOut, access.project().dataset, true);
    const QString cocoOut = dir.filePath(QStringLiteral("coco2"));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), cocoOut}));
    QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
    check(cocoOut, access.project().dataset, false);
}

// Labelled frames that cannot be read are left out and counted; the export itself goes on and
// succeeds.
void TestExportCommands::unreadableFramesAreSkippedAndCounted()
{
    const QDir dir(temp.filePath(QStringLiteral("skip")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    dataset.addImage(imageEntry(picture(dir, QStringLiteral("a.png"), 20, 20, Qt::red), 20, 20));
    // A frame past the video's end, a video that is gone, and one that is no video.
    const QString clip = makeVideo(dir, QStringLiteral("clip.avi"), 30);
    // Frame 500 lies beyond the 30 frames the video has.
    dataset.addVideo(videoEntry(clip, {{3, {box({1, 1, 4, 4})}}, {500, {box({1, 1, 4, 4})}}}));
    dataset.addVideo(
        videoEntry(dir.filePath(QStringLiteral("gone.avi")), {{1, {box({1, 1, 4, 4})}}, {2, {box({1, 1, 4, 4})}}}));
    const QString bad = dir.filePath(QStringLiteral("bad.avi"));
    // 4096 bytes of one letter: a file named like a video that holds none.
    QVERIFY(FormatTest::writeFile(bad, QByteArray(4096, 'x')));
    dataset.addVideo(videoEntry(bad, {{0, {box({1, 1, 4, 4})}}}));

    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), out}));
    QVERIFY(prompts->calls.isEmpty());
    // 4 skipped: frame 500, the two frames of the missing video and the one of the bad file. The 2
    // images are the picture and frame 3.
    QCOMPARE(statusText(window), QStringLiteral("Exported 2 images → %1  (4 video frames skipped: clip.avi, gone.avi, "
                                                "bad.avi)")
                                     .arg(out));
    QCOMPARE(FormatTest::filesBelow(out),
             (QStringList{"a.png", "annotations.json", "clip_frame_000003.jpg"}));
    QCOMPARE(tempLeftovers(tempFolder), QStringList());
}

// The video's bytes are held in memory under a bare name with no file on disk, as when a package
// is opened away from its media.
void TestExportCommands::packagedVideoIsDecodedFromATemporaryCopy()
{
    const QDir dir(temp.filePath(QStringLiteral("packaged")));
    // H.264 as cameras write it, groups of 12 pictures with B-frames between.
    const QString made = makeVideo(dir, QStringLiteral("made/street.mp4"), 30, 40, VideoFixture::h264Codec(12));
    // As read from a package stored away from its media: the bytes in memory, a bare name.
    VideoEntry video = videoEntry(QStringLiteral("street.mp4"),
                                  {{4, {box({5, 5, 10, 10}, "car")}}, {17, {box({1, 1, 10, 10}, "car")}}});
    video.bytes = FormatTest::readFile(made);
    QVERIFY(!video.bytes.isEmpty());
    // The encoded file is removed, so the frames can only come from the bytes in memory.
    QVERIFY(QFile::remove(made));

    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addVideo(video);
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("COCO"), out}));
    QVERIFY(prompts->calls.isEmpty());
    QCOMPARE(statusText(window), QStringLiteral("Exported 2 images → %1").arg(out));
    QCOMPARE(codeOfPicture(out + QStringLiteral("/street_frame_000004.jpg")), 44);
    QCOMPARE(codeOfPicture(out + QStringLiteral("/street_frame_000017.jpg")), 57);
    // The temporary copy the frames were decoded from is gone after the export.
    QCOMPARE(tempLeftovers(tempFolder), QStringList());
}

// The export command returns while frames are still being taken, and the window refuses new work
// until the job ends.
void TestExportCommands::extractionRunsWithoutANestedEventLoop()
{
    const QDir dir(temp.filePath(QStringLiteral("busy")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    dataset.addImage(imageEntry(picture(dir, QStringLiteral("a.png"), 20, 20, Qt::red), 20, 20));
    dataset.addVideo(videoEntry(makeVideo(dir, QStringLiteral("clip.avi"), 30),
                                {{2, {box({1, 1, 4, 4})}}, {20, {box({1, 1, 4, 4})}}, {29, {box({1, 1, 4, 4})}}}));
    // Shown, since the test checks visibility of the window and the progress bar.
    window.show();

    // Split with the defaults 70 / 20, shuffle on; 4 entries give train 3 / valid 1 / test 0, as
    // checked at the end.
    startExport(window, {QStringLiteral("YOLO"), dir.filePath(QStringLiteral("out")), true});
    // The command has returned while the frames are still being taken: the
    // decoder's answers come through the window's own event loop.
    QVERIFY(window.isJobRunning());
    QVERIFY(window.toolBarWidget()->isBusy());
    QVERIFY(!window.imageList()->isEnabled());
    QVERIFY(window.progressBarWidget()->isVisible());
    // 3 frame extractions plus 4 entry writes make the bar's maximum 7.
    QCOMPARE(window.progressBarWidget()->maximum(), 1 + 2 * 3);
    QCOMPARE(statusText(window), QStringLiteral("Exporting…"));

    // Meanwhile no second job starts and the window does not close.
    bool dialogOpened = false;
    onNextModal([&dialogOpened](QWidget *modal) {
        dialogOpened = true;
        qobject_cast<QDialog *>(modal)->reject();
    });
    // Refused while the job runs: the dialog never opens and the status asks the user to wait.
    window.onExportDataset();
    QVERIFY(!dialogOpened);
    QCOMPARE(statusText(window), QStringLiteral("Please wait until the current operation has finished."));
    // The package command is refused as well, before it asks for any path.
    window.onExportQuillPackage();
    QVERIFY(prompts->calls.isEmpty());
    // Closing is refused with a "Please Wait" prompt and the window stays visible.
    QVERIFY(!window.close());
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Please Wait"));
    QVERIFY(window.isVisible());

    // Waits for the job, through the event loop, to reach its end.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(statusText(window).startsWith(QStringLiteral("Exported 4 images  (train 3 / valid 1 / test 0)")));
}

// A picture whose file is gone stops the whole export, with a warning that names the file.
void TestExportCommands::imageWithoutPixelsFailsTheExportByName()
{
    const QDir dir(temp.filePath(QStringLiteral("missing")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    dataset.addImage(
        imageEntry(picture(dir, QStringLiteral("here.png"), 20, 20, Qt::red), 20, 20, {box({1, 1, 5, 5})}));
    // No file is written at this path, so the entry has no pixels to export.
    dataset.addImage(imageEntry(dir.filePath(QStringLiteral("moved_away.png")), 20, 20, {box({1, 1, 5, 5})}));
    QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLO"), dir.filePath(QStringLiteral("out")), true}));
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("warning"));
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Export"));
    QVERIFY2(prompts->calls.at(0).text.contains(QStringLiteral("moved_away.png")),
             qPrintable(prompts->calls.at(0).text));
    // The status does not report an export, since none took place.
    QVERIFY(!statusText(window).startsWith(QStringLiteral("Exported")));
    QVERIFY(!window.isJobRunning());
}

// 3000 small in-memory pictures, so the export is quick yet has many steps to report.
void TestExportCommands::progressIsThrottledAndEndsFull()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        // The file names exist nowhere; the in-memory pixels are what the export writes.
        ImageEntry entry = imageEntry(QStringLiteral("img_%1.png").arg(i), 4, 4, {box({0, 0, 2, 2})});
        entry.image = pixels;
        dataset.addImage(entry);
    }
    QProgressBar *bar = window.progressBarWidget();
    int updates = 0;
    int highest = 0;
    int fullAt = -1;
    // Counts every change of the bar's value and notes when it reached its maximum.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        ++updates;
        highest = std::max(highest, value);
        if (value > 0 && value == bar->maximum())
            fullAt = value;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLO"), temp.filePath(QStringLiteral("many")), true}));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(prompts->calls.isEmpty(), qPrintable(prompts->calls.value(0).text));
    // A few reports a second, not one per image; and the bar ends full.
    QVERIFY2(updates <= elapsed / 50 + 10, qPrintable(QStringLiteral("%1 updates in %2 ms").arg(updates).arg(elapsed)));
    // With no videos the maximum is one step per entry, 3000, and the bar did reach it.
    QCOMPARE(fullAt, n);
    QCOMPARE(highest, n);
    // After the job the bar is hidden and set back to 0.
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->value(), 0);
}

// The throttle alone, with a 50 ms interval: the first and the last report always pass, and the
// ones between are thinned.
void TestExportCommands::throttleKeepsFirstAndLastReports()
{
    QList<QPair<int, int>> passed;
    // The wrapped callback records every report that passes.
    ProgressCallback throttled = throttledProgress(
        [&passed](int current, int total) {
            passed.append({current, total});
        },
        50);
    QElapsedTimer clock;
    clock.start();
    const int total = 200000;
    for (int i = 1; i <= total; ++i)
        throttled(i, total);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(passed.size() >= 2);
    QCOMPARE(passed.first(), qMakePair(1, total));
    QCOMPARE(passed.last(), qMakePair(total, total));
    // No more than one report per 50 ms, plus the first and the last.
    QVERIFY2(passed.size() <= elapsed / 50 + 2, qPrintable(QString::number(passed.size())));
    // After a pause the next report goes through at once.
    QTest::qSleep(60);
    throttled(7, 9);
    QCOMPARE(passed.last(), qMakePair(7, 9));
    // Throttling an empty callback yields an empty one.
    QVERIFY(!throttledProgress({}, 50));
}

// With base64 on, each LabelMe file carries the picture and no copy is written; with it off the
// picture is copied beside the JSON.
void TestExportCommands::labelMeEmbedsImagesOnlyWhenAsked()
{
    const QDir dir(temp.filePath(QStringLiteral("labelme")));
    MainWindow window;
    MainWindowTestAccess access(window);
    access.project().dataset.addImage(
        imageEntry(picture(dir, QStringLiteral("cat.png"), 16, 12, Qt::red), 16, 12, {box({1, 1, 5, 5})}));
    const auto imageData = [](const QString &json) {
        return QJsonDocument::fromJson(FormatTest::readFile(json)).object().value(QStringLiteral("imageData"));
    };
    // The two runs write to different folders, so the second cannot see the first's files.
    for (const bool embed : {true, false}) {
        const QString out = dir.filePath(embed ? QStringLiteral("embedded") : QStringLiteral("external"));
        DialogChoice choice{QStringLiteral("LabelMe"), out};
        choice.base64 = embed;
        QVERIFY(exportThroughWindow(window, choice));
        QVERIFY(prompts->calls.isEmpty());
        const QJsonValue data = imageData(out + QStringLiteral("/cat.json"));
        QCOMPARE(data.isString(), embed);
        if (embed)
            QVERIFY(!QImage::fromData(QByteArray::fromBase64(data.toString().toLatin1())).isNull());
        QCOMPARE(QFileInfo::exists(out + QStringLiteral("/cat.png")), !embed);
    }
}

// A pose project with every annotation kind and one video goes into a package and is read back
// unchanged.
void TestExportCommands::packageExportRoundTrip()
{
    const QDir dir(temp.filePath(QStringLiteral("package")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Project &project = access.project();
    // The slash and the colon cannot be in a file name; the suggested name has each replaced by
    // "_".
    project.name = QStringLiteral("Street/Scenes: day");
    project.projectType = QStringLiteral("pose");
    Dataset &dataset = project.dataset;
    dataset.addClass(QStringLiteral("person"), QColor("#4d8dff"));
    dataset.addClass(QStringLiteral("car"), QColor("#ff5757"));
    dataset.addClass(QStringLiteral("sign"), QColor("#55c772"));
    const QList<Annotation> first = {
        FormatTest::keypoints("person", {10, 5, 40, 60}, {{20, 10}, {30, 40}, {0, 0}}, {2, 1, 0}),
        FormatTest::polygon("car", {{0, 0}, {64, 0}, {64, 30}}),
        box({0, 20, 64, 28}, "car"),
    };
    const QList<Annotation> second = {FormatTest::polyline("sign", {{1, 1}, {10, 12}, {30, 2}}),
                                      FormatTest::point("sign", 7, 8)};
    dataset.addImage(imageEntry(picture(dir, QStringLiteral("a.png"), 64, 48, Qt::red), 64, 48, first));
    dataset.addImage(imageEntry(picture(dir, QStringLiteral("b.jpg"), 40, 30, Qt::blue), 40, 30, second));
    const QString clip = makeVideo(dir, QStringLiteral("clip.avi"), 30);
    dataset.addVideo(videoEntry(clip, {{3, {box({5, 6, 20, 30}, "car")}}}));

    const QString path = dir.filePath(QStringLiteral("saved/out.qmpkg"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The queued answer is the path the save prompt returns.
    prompts->answers.enqueue(path);
    window.onExportQuillPackage();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("save"));
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Export QuillPackage"));
    // The project's name made into a file name.
    QCOMPARE(prompts->calls.at(0).text, QDir::homePath() + QStringLiteral("/Street_Scenes_ day.qmpkg"));
    QCOMPARE(prompts->calls.at(0).extra, QStringLiteral("QuillPackage (*.qmpkg)"));
    // The status counts pictures and videos apart; the video is carried whole, not as frames.
    QCOMPARE(statusText(window), QStringLiteral("Exported 2 images, 1 videos → %1").arg(path));
    // The package's folder is stored as the last export folder for later suggestions.
    QCOMPARE(QSettings("Lumbra", "Quillmark").value("lastExportDir").toString(), QFileInfo(path).absolutePath());

    Dataset back;
    QVERIFY(QpkgHandler().importDataset(path, back, {}));
    // The project type travels in the package and can be read without importing it.
    QCOMPARE(QpkgHandler::readProjectType(path), QStringLiteral("pose"));
    QCOMPARE(back.classColors, dataset.classColors);
    QCOMPARE(back.images.size(), 2);
    const QList<QList<Annotation>> expected = {first, second};
    for (int i = 0; i < 2; ++i) {
        const QList<Annotation> &labels = back.images.at(i).labels;
        QCOMPARE(labels.size(), expected.at(i).size());
        // Labels come back in the order they were added, so they are compared pairwise.
        for (int k = 0; k < labels.size(); ++k) {
            const Annotation &want = expected.at(i).at(k);
            QCOMPARE(labels.at(k).className, want.className);
            QCOMPARE(labels.at(k).kind, want.kind);
            QVERIFY(FormatTest::pointsClose(labels.at(k).points, want.points));
            QCOMPARE(labels.at(k).keypointVis, want.keypointVis);
            // Boxes of keypoint sets, polygons and polylines travel too (a point's
            // box is its 1 x 1 pixel).
            if (want.kind != Point)
                FormatTest::fuzzyCompareRect(labels.at(k).bbox, want.bbox);
        }
    }
    QCOMPARE(back.videos.size(), 1);
    // The video's bytes in the package are those of the original file.
    QCOMPARE(back.videos.at(0).bytes, FormatTest::readFile(clip));
    QCOMPARE(back.videos.at(0).frameLabels.keys(), QList<int>{3});
    FormatTest::fuzzyCompareRect(back.videos.at(0).frameLabels.value(3).value(0).bbox, QRectF(5, 6, 20, 30));
}

// A package is taken for a copy of the project's pictures: media whose file is
// gone since the project was saved are named, and their annotations still go.
void TestExportCommands::packageExportTellsOfMissingMedia()
{
    const QDir dir(temp.filePath(QStringLiteral("missingmedia")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    dataset.addImage(
        imageEntry(picture(dir, QStringLiteral("kept.png"), 16, 12, Qt::red), 16, 12, {box({1, 1, 5, 5})}));
    const QString gone = picture(dir, QStringLiteral("gone.png"), 16, 12, Qt::blue);
    dataset.addImage(imageEntry(gone, 16, 12, {box({2, 2, 6, 6})}));
    // Removed after it was added, so the project still names it.
    QVERIFY(QFile::remove(gone));

    const QString path = dir.filePath(QStringLiteral("out.qmpkg"));
    prompts->answers.enqueue(path);
    window.onExportQuillPackage();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    // The save prompt and one warning.
    QCOMPARE(prompts->calls.size(), 2);
    QCOMPARE(prompts->calls.last().kind, QStringLiteral("warning"));
    QCOMPARE(prompts->calls.last().title, QStringLiteral("Export QuillPackage"));
    // The warning names the missing file by its full path in native separators, and not the one
    // that is still there.
    QVERIFY2(prompts->calls.last().text.contains(QDir::toNativeSeparators(gone)),
             qPrintable(prompts->calls.last().text));
    QVERIFY(!prompts->calls.last().text.contains(QStringLiteral("kept.png")));

    Dataset back;
    QVERIFY(QpkgHandler().importDataset(path, back, {}));
    QCOMPARE(back.images.size(), 2);
    // The entry without a file still has its one box in the package.
    QCOMPARE(back.images.at(1).labels.size(), 1);

    // Nothing missing: no warning.
    dataset.images.removeLast();
    prompts->calls.clear();
    prompts->answers.enqueue(path);
    window.onExportQuillPackage();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    // Only the save prompt this time.
    QCOMPARE(prompts->calls.size(), 1);
}

void TestExportCommands::packageExportNamesAndRefusals()
{
    const QDir dir(temp.filePath(QStringLiteral("refusals")));
    MainWindow window;
    MainWindowTestAccess access(window);
    QSettings store("Lumbra", "Quillmark");
    // Cleared so the test can see whether a cancelled save writes this setting.
    store.remove("lastExportDir");

    // An empty project gets an information message and no save prompt.
    window.onExportQuillPackage();
    QCOMPARE(prompts->calls.size(), 1);
    QCOMPARE(prompts->calls.at(0).kind, QStringLiteral("information"));
    QCOMPARE(prompts->calls.at(0).title, QStringLiteral("Export QuillPackage"));
    QCOMPARE(prompts->calls.at(0).text, QStringLiteral("Nothing to export — project is empty."));

    // Unnamed: "dataset"; a cancelled save dialog leaves the setting alone.
    access.project().dataset.addImage(imageEntry(picture(dir, QStringLiteral("a.png"), 8, 8, Qt::red), 8, 8));
    // No answer is queued for this save prompt; with no project name the file is suggested as
    // "dataset.qmpkg" in the home folder.
    window.onExportQuillPackage();
    QCOMPARE(prompts->calls.size(), 2);
    QCOMPARE(prompts->calls.at(1).text, QDir::homePath() + QStringLiteral("/dataset.qmpkg"));
    // The setting is not written when no path was given.
    QVERIFY(!store.contains("lastExportDir"));
    QVERIFY(!window.isJobRunning());

    // A package that cannot be written is reported as a failure; what is at
    // the path stays as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked.qmpkg"));
    QVERIFY(QDir().mkpath(blocked));
    prompts->answers.enqueue(blocked);
    window.onExportQuillPackage();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts->calls.last().kind, QStringLiteral("warning"));
    QCOMPARE(prompts->calls.last().title, QStringLiteral("Export QuillPackage"));
    QCOMPARE(prompts->calls.last().text, QStringLiteral("QuillPackage export failed."));
    QVERIFY(QFileInfo(blocked).isDir());
    QVERIFY(!statusText(window).startsWith(QStringLiteral("Exported")));

    // A path into folders that do not exist fails the same way.
    prompts->answers.enqueue(dir.filePath(QStringLiteral("no/such/folder/p.qmpkg")));
    window.onExportQuillPackage();
    // Checked right away, while the save prompt is still the last call: it now suggests the folder
    // of the failed attempt, which the earlier export stored.
    QCOMPARE(prompts->calls.at(prompts->calls.size() - 1).text, dir.path() + QStringLiteral("/dataset.qmpkg"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts->calls.last().text, QStringLiteral("QuillPackage export failed."));
}

// A project naming the password file as an image: the export leaves it out and
// says so in a message box, the status bar counts only the picture; the
// package holds its annotations without its bytes and says so the same way.
void TestExportCommands::filesThatAreNoPicturesAreNamed()
{
    const QDir dir(temp.filePath(QStringLiteral("nopictures")));
    MainWindow window;
    MainWindowTestAccess access(window);
    Dataset &dataset = access.project().dataset;
    dataset.addImage(imageEntry(picture(dir, QStringLiteral("a.png"), 16, 12, Qt::red), 16, 12, {box({1, 1, 5, 5})}));
    // A readable system file that is not a picture, entered with a made-up size of 16 x 12.
    dataset.addImage(imageEntry(QStringLiteral("/etc/passwd"), 16, 12, {box({2, 2, 6, 6})}));
    access.refreshUi();

    QVERIFY(exportThroughWindow(window, {QStringLiteral("YOLOv8"), dir.filePath(QStringLiteral("out"))}));
    QCOMPARE(prompts->calls.last().kind, QStringLiteral("warning"));
    // Only the text from its second line on is compared; the first line is left unchecked.
    QCOMPARE(prompts->calls.last().text.section('\n', 1),
             QStringLiteral("1 entry is no picture and was left out: /etc/passwd"));
    QVERIFY2(statusText(window).startsWith(QStringLiteral("Exported 1 images")), qPrintable(statusText(window)));
    // Only the real picture was copied.
    QCOMPARE(FormatTest::filesBelow(dir.filePath(QStringLiteral("out/images"))), QStringList{"a.png"});

    prompts->calls.clear();
    prompts->answers.enqueue(dir.filePath(QStringLiteral("p.qmpkg")));
    window.onExportQuillPackage();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    // The save prompt and one warning that names the file.
    QCOMPARE(prompts->calls.size(), 2);
    QCOMPARE(prompts->calls.last().kind, QStringLiteral("warning"));
    QCOMPARE(prompts->calls.last().title, QStringLiteral("Export QuillPackage"));
    QCOMPARE(prompts->calls.last().text, QStringLiteral("1 media file(s) are no picture or video. The package holds "
                                                        "their annotations but not their bytes:\n/etc/passwd"));
}

// Seven pictures, one file named like a picture that holds none, and two labelled frames, not
// shuffled. When pixels are written the false picture is dropped, leaving 9, and 70 / 20 of 9
// gives train 6, valid 2 and test 1.
void TestExportCommands::previewCountsWhatTheExportWrites_data()
{
    // Seven pictures, one file named like a picture that is none (last of the
    // images), and two annotated frames of a video, in that order (no
    // shuffle). The dialog's counts are the export's: the file that is no
    // picture is not counted where the export leaves it out (it writes
    // pixels), the frames are.
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("copyImages");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("result");
    // YOLOv8 with a split, the pictures copied: the preview and the export both count 9.
    QTest::newRow("split, pictures copied")
        << "YOLOv8" << true << true << "train 6  ·  valid 2  ·  test 1  (9 total)"
        << "Exported 9 images  (train 6 / valid 2 / test 1)";
    // Here the handler writes the pictures itself; the counts are the same as when they are
    // copied.
    QTest::newRow("split, handler writes the pictures")
        << "Multiclass" << true << true << "train 6  ·  valid 2  ·  test 1  (9 total)"
        << "Exported 9 images  (train 6 / valid 2 / test 1)";
    // "%1" stands for the output path in the preview and is replaced in the test.
    QTest::newRow("whole, pictures copied") << "COCO" << false << true << "9 images  ·  %1" << "Exported 9 images";
    // Labels only: every entry is written, the one without a picture too.
    QTest::newRow("split, labels only")
        << "YOLOv8" << true << false << "train 7  ·  valid 2  ·  test 1  (10 total)"
        << "Exported 10 images  (train 7 / valid 2 / test 1)";
}

void TestExportCommands::previewCountsWhatTheExportWrites()
{
    QFETCH(QString, format);
    QFETCH(bool, split);
    QFETCH(bool, copyImages);
    QFETCH(QString, preview);
    QFETCH(QString, result);
    // A folder for each row, named from its format and choices, so the rows do not share files.
    const QDir dir(temp.filePath(QStringLiteral("preview_%1_%2_%3").arg(format).arg(split).arg(copyImages)));
    MainWindow window;
    MainWindowTestAccess access(window);
    // A classification project, since the Multiclass row exports class names per picture.
    access.project().projectType = QStringLiteral("classification");
    Dataset &dataset = access.project().dataset;
    const QStringList classes = {"red", "green"};
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        // The classes alternate: even pictures red, odd ones green.
        dataset.addImage(imageEntry(picture(dir, name, 17, 13, QColor::fromHsv(i * 40, 200, 200)), 17, 13,
                                    {box({0, 0, 17, 13}, classes.at(i % 2))}));
    }
    const QString bad = dir.filePath(QStringLiteral("torn.png"));
    // 300 bytes of one letter under a picture's name.
    QVERIFY(FormatTest::writeFile(bad, QByteArray(300, 'x')));
    dataset.addImage(imageEntry(bad, 17, 13, {box({0, 0, 17, 13}, QStringLiteral("red"))}));
    // A 12-frame video; frames 3 and 7 lie inside it even though the entry states 30.
    VideoEntry clip = videoEntry(makeVideo(dir, QStringLiteral("clip.avi"), 12),
                                 {{3, {box({0, 0, 120, 96}, QStringLiteral("green"))}},
                                  {7, {box({0, 0, 120, 96}, QStringLiteral("red"))}}});
    dataset.addVideo(clip);
    access.refreshUi();

    const QString out = dir.filePath(QStringLiteral("out"));
    DialogChoice choice{format, out, split};
    // Without shuffle the order of entries, and so the count per split, is fixed.
    choice.shuffle = false;
    choice.copyImages = copyImages;
    QString shown;
    onNextModal([&](QWidget *modal) {
        // Filled without Export, so the preview is read first; then Export is clicked from the
        // same step.
        fillExportDialog(modal, choice, false);
        shown = settledSummary(modal);
        modal->findChild<QPushButton *>(QStringLiteral("exportBtn"))->click();
    });
    window.onExportDataset();
    // The preview counts what the export then writes.
    QCOMPARE(shown, preview.contains(QStringLiteral("%1")) ? preview.arg(out) : preview);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QVERIFY2(statusText(window).startsWith(result), qPrintable(statusText(window)));
    // What was left out is named.
    if (copyImages)
        QVERIFY(prompts->calls.constLast().text.endsWith(QStringLiteral("1 entry is no picture and was left out: ")
                                                           + bad));
}

QM_TEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"

// Video mode through the real main window, offscreen, on videos made by ffmpeg:
// import, stepping and jumping with the tool bar's buttons, the slideshow,
// annotating a frame across save and reopen, the temporary file of a packaged
// video, a missing video located again, and the busy state of an import that
// the user interrupts or that never settles. What the canvas shows is read from
// its pixels, where the user looks.

#include "AppTestSupport.h"
#include "MainWindowTestAccess.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"
#include "VideoFixtures.h"

#include "canvas/Tool.h"
#include "formats/VideoSignature.h"
#include "chrome/ToolBar.h"
#include "panels/FilmStrip.h"
#include "panels/ImageListPanel.h"
#include "panels/VideoScrubber.h"
#include "video/VideoDecoder.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QtEndian>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Quillmark;
using namespace AppTest;

namespace {

// Sizes of the two generated fixtures. `clip` is encoded from 100 pictures of 240 x 136, and
// `other` from 40 of 192 x 108. Each picture carries its own index, which VideoFixture::frameCode
// reads back, so a check can compare what is shown with the frame asked for.
constexpr int clipFrames = 100;
constexpr int clipWidth = 240;
constexpr int clipHeight = 136;
// The `other` pictures also feed the one-frame, long-audio, portrait, damaged-tail, Xvid and
// transport-stream fixtures, so the tests on those videos compare against these three values.
constexpr int otherFrames = 40;
constexpr int otherWidth = 192;
constexpr int otherHeight = 108;

// The index shown by the frame on the canvas, read from the widget's pixels.
int shownCode(MainWindow &window, int width, int height)
{
    // The widget is grabbed rather than the decoder's image, so the check covers what actually
    // reached the screen, including the canvas's own placement and scaling of the frame.
    LabelCanvas *canvas = window.labelCanvas();
    const QImage shot = canvas->grab().toImage();
    // grab() renders at the screen's device pixel ratio, while canvas->toScreen answers in logical
    // widget units. Each point is therefore scaled by the ratio before it indexes the shot. At
    // ratio 2, a point that toScreen puts at (30, 20) is read from pixel (60, 40).
    const qreal ratio = shot.devicePixelRatio();
    // frameCode lays its code pattern over a frame of `width` x `height` and looks up each of its
    // sample points through the lambda. The same reader works on the canvas, on exported files and
    // on raw decoder images.
    return VideoFixture::frameCode(
        shot, width, height, [canvas, ratio](const QPointF &p) { return (canvas->toScreen(p) * ratio).toPoint(); });
}

// True once frame `frame` of the current video is on the canvas and nothing is
// on its way.
bool waitForFrame(MainWindow &window, int frame, int timeoutMs = QmTest::patienceMs)
{
    // The access object is built once outside the lambda, which qWaitFor then polls until every
    // condition holds at the same moment or `timeoutMs` runs out.
    MainWindowTestAccess access(window);
    return QTest::qWaitFor(
        [&] {
            // Several conditions are checked together. The window must be in video mode with the
            // decoder open, and the decoder must be awaiting nothing, so no later picture still in
            // flight can replace the one the caller goes on to inspect. Both the requested frame
            // and the displayed frame must equal `frame`.
            const VideoDecoder &decoder = window.videoDecoderObject();
            return window.isVideoMode() && decoder.isOpen() && !decoder.isAwaitingFrame() &&
                   access.displayedFrame() == frame && access.currentFrame() == frame &&
                   window.labelCanvas()->displayedEntryId() == ~access.currentVideoId();
        },
        timeoutMs);
}

// A typed, saved project of two images on disk, with the class "cat".
void imageProject(MainWindowTestAccess &access, const QTemporaryDir &dir)
{
    // Two grey 80 x 60 PNGs are written into the session's temporary folder, so the project has
    // real image files to show before any video is chosen.
    for (const QString &name : {QStringLiteral("A.png"), QStringLiteral("B.png")})
        access.project().dataset.addImage(imageEntry(writeImage(QDir(dir.path()), name, 80, 60, Qt::gray), 80, 60));
    // A project type and one class are set, so boxes drawn in later tests have a class to take.
    access.project().projectType = QStringLiteral("object_detection");
    access.project().dataset.addClass(QStringLiteral("cat"), QColor());
    // A project path gives saving a target. refreshUi and updateTitle then bring the list and the
    // title in line with the project edited directly above.
    access.projectPath() = dir.filePath(QStringLiteral("project.qmk"));
    access.refreshUi();
    access.updateTitle();
}

// One window with that project, shown.
struct Session {
    // Members are destroyed in reverse order: access, then window, then dir. The window, and any
    // file it still holds, therefore goes before the temporary folder is removed. `access` is
    // declared after `window` because it is built from it.
    QTemporaryDir dir;
    MainWindow window;
    MainWindowTestAccess access{window};

    // Each test gets a fresh window holding the two-image project, shown so the canvas has a real
    // size for the pixel reads.
    Session()
    {
        imageProject(access, dir);
        window.show();
    }
};

// Builds an entry from a path and the stored dimensions only. bytes, fps and frameLabels keep
// their defaults, which makes it read like an entry loaded from a project file rather than
// imported.
VideoEntry videoEntry(const QString &path, int frames, int width, int height)
{
    VideoEntry video;
    video.filePath = path;
    video.frameCount = frames;
    video.width = width;
    video.height = height;
    return video;
}

// Whether this process still holds a file descriptor on a removed temporary video.
bool holdsRemovedTemporaryVideo()
{
    // On Linux each entry under /proc/self/fd is a symlink to the file behind that descriptor. A
    // file removed while still open reads back with " (deleted)" appended. A true result therefore
    // means the decoder, or anything else, kept a temporary video open after the window deleted
    // it.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // readlink does not add a terminating NUL, so the returned length, not the buffer, bounds
        // the string built below. A target longer than 4096 bytes comes back cut off.
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), target, sizeof target);
        // Descriptors can close between the listing and the readlink, including the one used to
        // read the directory itself. A failed or empty read is skipped rather than counted.
        if (length <= 0)
            continue;
        const QString link = QString::fromLocal8Bit(target, int(length));
        // The `quillmark_vid_` prefix matches the temporary file names checked in
        // packageVideoTemporaryFile, so other deleted files the process may hold are ignored.
        if (link.contains(QLatin1String("quillmark_vid_")) && link.endsWith(QLatin1String("(deleted)")))
            return true;
    }
    return false;
}

QPushButton *toolButton(MainWindow &window, ToolBar::Button which)
{
    // This is a shorthand used throughout, because most steps in these tests act by clicking the
    // tool bar exactly as a user would.
    return window.toolBarWidget()->button(which);
}

} // namespace

class TestVideoMode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importShowsTheFirstFrame();
    void importRefusals();
    void stepsAndJumpsClampAtBothEnds();
    void slideshowRunsToTheEnd();
    void oneFrameVideo();
    void annotatedFrameSurvivesSaveAndReopen();
    void editsBeforeTheFirstFrameStayWithTheImage();
    void packageVideoTemporaryFile();
    void temporaryFilesAreUniquePerRun();
    void selectionsWaitForAPendingImport();
    void importThatNeverSettlesEndsTheBusyState();
    void missingVideoIsLocated();
    void videoWithoutFolderIsNotTakenFromTheWorkingFolder();
    void videoStoredWithoutLengthTakesTheDecoders();
    void videoShorterThanStoredEndsWhereTheFileEnds();
    void projectVideoThatCannotBeOpened();
    void soundLongerThanPictureCountsPictures();
    void failedFrameLeavesTheScrubberOnTheFrameShown();
    void failedImportReturnsToTheFrameShown();
    void videoOnlyProjectReopenedOpensTheClickedRow();
    void rotatedClipExportsUprightFrames();
    void bFrameVideosExportTheLabelledPictures_data();
    void bFrameVideosExportTheLabelledPictures();
    void everyKindOfFileTheDialogOffersOpens();

private:
    // Imports `path` through the command and waits for its frame 0.
    bool importAndWait(MainWindow &window, const QString &path);

    // `prompts` stands in for every dialog the window opens. `answers` is consumed in order, one
    // per prompt, and `calls` records each prompt's kind, title, text and extra filter. `session`
    // is rebuilt for each test, while `fixtures` and the paths below are made once for the whole
    // run.
    QmTest::ScriptedPrompts prompts;
    std::unique_ptr<Session> session;
    QTemporaryDir fixtures;
    QString clip;
    QString other;
    QString oneFrame;
    QString garbage;
    QString zeroed;
    QString longAudio;
    QString damagedTail;
    QString portrait;
    QString xvid;
    QString transport;
};

void TestVideoMode::initTestCase()
{
    // Every fixture is written by the ffmpeg command-line tool, so nothing below can run without
    // it.
    QVERIFY2(!VideoFixture::ffmpeg().isEmpty(), "Debian's ffmpeg is needed to make the test videos");
    const QDir root(fixtures.path());
    // One log string is reused by every encode, and on failure its contents become the failure
    // message.
    QString log;

    QVERIFY(root.mkpath(QStringLiteral("clip")));
    const QDir clipFramesDir(root.filePath(QStringLiteral("clip")));
    // writeFrames writes one numbered PNG per picture, in the f%05d form used at the end of this
    // file, each showing its own index in its code pattern.
    QVERIFY(VideoFixture::writeFrames(clipFramesDir, clipFrames, clipWidth, clipHeight));
    clip = root.filePath(QStringLiteral("clip.mp4"));
    // `clip`: the 100 pictures as H.264 in MP4 at 25 fps. The import tests expect exactly "100
    // frames @ 25.0 fps" from it.
    QVERIFY2(VideoFixture::encode(clipFramesDir, QStringLiteral("25"), VideoFixture::h264Codec(25), clip, &log),
             qPrintable(log));

    QVERIFY(root.mkpath(QStringLiteral("other")));
    const QDir otherFramesDir(root.filePath(QStringLiteral("other")));
    QVERIFY(VideoFixture::writeFrames(otherFramesDir, otherFrames, otherWidth, otherHeight));
    other = root.filePath(QStringLiteral("other.avi"));
    // `other`: the 40 smaller pictures as MJPEG in AVI, where each frame is a complete JPEG in its
    // own packet. The damaged-tail fixture below relies on that.
    QVERIFY2(VideoFixture::encode(otherFramesDir, QStringLiteral("25"), VideoFixture::mjpegCodec(), other, &log),
             qPrintable(log));

    oneFrame = root.filePath(QStringLiteral("one.mp4"));
    // The one-frame video is made from picture 7 alone. Its only frame therefore shows code 7,
    // which oneFrameVideo reads back from the canvas.
    QVERIFY2(VideoFixture::encodeOneFrame(otherFramesDir.filePath(QStringLiteral("f00007.png")), oneFrame, &log),
             qPrintable(log));
    longAudio = root.filePath(QStringLiteral("longaudio.mp4"));
    // encodeWithLongerAudio pairs the 40 pictures with a sound track that outlasts them. A frame
    // count taken from the duration would come out higher than 40.
    QVERIFY2(VideoFixture::encodeWithLongerAudio(otherFramesDir, longAudio, &log), qPrintable(log));

    // A portrait clip stored sideways with a display matrix.
    const QString stored = root.filePath(QStringLiteral("stored.mp4"));
    QVERIFY2(VideoFixture::encode(otherFramesDir, QStringLiteral("25"), VideoFixture::h264Codec(12), stored, &log),
             qPrintable(log));
    portrait = root.filePath(QStringLiteral("portrait.mp4"));
    // `-c copy` keeps the encoded pictures untouched at 192 x 108 and only adds a rotate=90 tag to
    // the first video stream. The file is therefore displayed turned a quarter while its stored
    // pictures stay landscape.
    QVERIFY2(VideoFixture::runFfmpeg({QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                                      QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), portrait},
                                     &log),
             qPrintable(log));
    // The AVI of MJPEG pictures with the bytes of its last three pictures
    // zeroed but for their start-of-image markers, their chunks and the index
    // kept: the file opens with all its frames (nothing short of decoding
    // tells those three from whole ones), and only those three fail to decode.
    {
        QByteArray bytes = VideoFixture::readAll(other);
        // packetPlaces gives the file offset and size of each picture packet. With one packet per
        // frame, there must be exactly 40 of them.
        const QList<QPair<qint64, int>> places = VideoFixture::packetPlaces(other);
        QCOMPARE(places.size(), otherFrames);
        // This covers the last three packets, i = 37, 38 and 39, which
        // failedFrameLeavesTheScrubberOnTheFrameShown then tries to reach.
        for (qsizetype i = places.size() - 3; i < places.size(); ++i) {
            const auto &[at, size] = places.at(i);
            // Each packet must lie inside the file and start with the JPEG start-of-image bytes FF
            // D8. Only the bytes after those two, up to the packet's end, are zeroed, so the
            // container's layout and sizes are unchanged.
            QVERIFY(size > 2 && at + size <= bytes.size() && bytes.mid(at, 2) == QByteArray("\xff\xd8", 2));
            std::fill(bytes.begin() + at + 2, bytes.begin() + at + size, '\0');
        }
        damagedTail = root.filePath(QStringLiteral("damagedtail.avi"));
        QVERIFY(VideoFixture::writeFile(damagedTail, bytes));
    }

    // MPEG-4 Part 2 with B-frames in AVI, as Xvid writes it: its packets carry
    // decode times only.
    xvid = root.filePath(QStringLiteral("xvid.avi"));
    QVERIFY2(VideoFixture::encode(otherFramesDir, QStringLiteral("25"),
                                  {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-bf"), QStringLiteral("2"),
                                   QStringLiteral("-vtag"), QStringLiteral("xvid"), QStringLiteral("-q:v"), QStringLiteral("3"),
                                   QStringLiteral("-g"), QStringLiteral("12")},
                                  xvid, &log),
             qPrintable(log));
    // H.264 with B-frames in a transport stream, as camcorders and TV
    // captures hold it: seeks by time land after the key packet.
    transport = root.filePath(QStringLiteral("transport.ts"));
    QVERIFY2(VideoFixture::encode(otherFramesDir, QStringLiteral("25"), VideoFixture::h264Codec(12), transport, &log),
             qPrintable(log));

    garbage = root.filePath(QStringLiteral("garbage.mp4"));
    // Sixteen KiB of noise under an .mp4 name gives a file the decoder refuses outright. It is
    // used for both refused imports and unopenable project videos.
    QVERIFY(VideoFixture::writeFile(garbage, VideoFixture::noise(16 * 1024, 5)));
    // A sound container whose pictures are all zeros: it loads, yet no frame decodes.
    const QByteArray zeroedBytes = VideoFixture::withZeroedPictures(VideoFixture::readAll(clip));
    // An empty result would mean withZeroedPictures found nothing to zero, which would leave no
    // fixture for the import that never settles.
    QVERIFY(!zeroedBytes.isEmpty());
    zeroed = root.filePath(QStringLiteral("zeroed.mp4"));
    QVERIFY(VideoFixture::writeFile(zeroed, zeroedBytes));
}

void TestVideoMode::init()
{
    // Answers left over from a test that failed midway would otherwise be consumed by the next
    // test's dialogs.
    prompts.calls.clear();
    prompts.answers.clear();
    // The override must be in place before the window is built, so no real dialog ever blocks the
    // offscreen run.
    Prompts::setOverride(&prompts);
    // Clearing the settings stops lastVideoDir, or anything else a test stored, from changing what
    // the next test sees.
    QSettings().clear();
    session = std::make_unique<Session>();
    QVERIFY(QTest::qWaitForWindowExposed(&session->window));
}

void TestVideoMode::cleanup()
{
    // Destroying the window here closes its decoder and removes its temporary files before the
    // next test's window appears.
    session.reset();
}

bool TestVideoMode::importAndWait(MainWindow &window, const QString &path)
{
    // The answer is queued before the call because the import dialog is asked, and consumes it,
    // inside onImportVideo.
    prompts.answers.enqueue(path);
    window.onImportVideo();
    // The job ends when the decoder reports on the file, but the first picture can arrive later.
    // Hence the second wait for frame 0. `&&` skips it if the job never ends.
    return QTest::qWaitFor([&window] { return !window.isJobRunning(); }, QmTest::patienceMs) && waitForFrame(window, 0);
}

void TestVideoMode::importShowsTheFirstFrame()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // Cleared first, so the isModified check after the import proves the import itself marked the
    // project.
    access.modified() = false;

    prompts.answers.enqueue(clip);
    window.onImportVideo();
    // The prompt recorded for the import dialog shows what the user would have been offered: an
    // open-file dialog with its title and filter.
    const QmTest::PromptCall ask = prompts.calls.constLast();
    QCOMPARE(ask.kind, QStringLiteral("open"));
    QCOMPARE(ask.title, QStringLiteral("Import Video"));
    // This filter is read again by everyKindOfFileTheDialogOffersOpens, which checks that every
    // suffix listed here opens.
    QCOMPARE(ask.extra, QStringLiteral("Video Files (*.mp4 *.avi *.mov *.mkv *.webm *.wmv *.flv *.m4v *.3gp *.asf *.mpg "
                                       "*.mpeg *.vob *.m2v *.ts *.m2ts *.mts *.ogv *.ivf *.h264 *.264 *.hevc *.265 *.mjpeg)"));
    // Busy until the decoder answers.
    QVERIFY(window.isJobRunning());
    QVERIFY(window.toolBarWidget()->isBusy());
    QVERIFY(!window.imageList()->isEnabled());
    QVERIFY(window.progressBarWidget()->isVisible());
    QCOMPARE(statusText(window), QStringLiteral("Opening video…"));

    // The status waits for the decoder's answer. The fps in it must agree with the 25 passed to
    // the encoder.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Video imported: clip.mp4  (100 frames @ 25.0 fps)"),
                              QmTest::patienceMs);
    QVERIFY(!window.isJobRunning());
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(!window.progressBarWidget()->isVisible());
    QCOMPARE(window.currentProject().dataset.videos.size(), 1);
    const VideoEntry video = window.currentProject().dataset.videos.constFirst();
    QCOMPARE(video.filePath, clip);
    QCOMPARE(video.frameCount, clipFrames);
    QCOMPARE(video.width, clipWidth);
    QCOMPARE(video.height, clipHeight);
    QCOMPARE(video.fps, 25.0f);
    // An import from disk stores only the path. No bytes are copied into the project.
    QVERIFY(video.bytes.isEmpty());
    QVERIFY(video.frameLabels.isEmpty());
    QVERIFY(window.isModified());
    // lastVideoDir holds the folder of the imported file. clip.mp4 sits at the root of `fixtures`,
    // so that is the path expected.
    QCOMPARE(QSettings().value(QStringLiteral("lastVideoDir")).toString(), fixtures.path());

    QVERIFY(waitForFrame(window, 0));
    // The canvas shows entry ~id, which for the first video is -1.
    QCOMPARE(window.labelCanvas()->displayedEntryId(), ~video.id);
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 0);
    // Labels count from one, so frame index 0 reads "frame 1/100".
    QCOMPARE(window.mediaNameLabelWidget()->text(), QStringLiteral("clip.mp4  [frame 1/100]"));
    QCOMPARE(window.positionLabelWidget()->text(), QStringLiteral("Frame 1 / 100"));
    VideoScrubber *scrubber = window.videoScrubberWidget();
    QVERIFY(scrubber->isVisible());
    QVERIFY(scrubber->isEnabled());
    // The scrubber runs over frame indices, 0 to 99 for 100 frames.
    QCOMPARE(scrubber->maximum(), clipFrames - 1);
    QCOMPARE(scrubber->value(), 0);
    for (ToolBar::Button b : {ToolBar::Rewind, ToolBar::Play, ToolBar::FastForward})
        QVERIFY(toolButton(window, b)->isEnabled());
    // The list's current row carries the complemented id in Qt::UserRole, the same value the
    // canvas reports.
    QCOMPARE(window.imageList()->listView()->currentIndex().data(Qt::UserRole).toInt(), ~video.id);

    // Back to an image: video mode ends and the playback buttons go dark.
    const int imageId = window.currentProject().dataset.images.constFirst().id;
    // Selecting an image leaves video mode at once and closes the decoder. The image itself loads
    // later, hence the QTRY below.
    window.onImageSelected(imageId);
    QVERIFY(!window.isVideoMode());
    QVERIFY(!window.videoDecoderObject().isOpen());
    for (ToolBar::Button b : {ToolBar::Rewind, ToolBar::Play, ToolBar::FastForward})
        QVERIFY(!toolButton(window, b)->isEnabled());
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), imageId);
    QVERIFY(!window.videoScrubberWidget()->isVisible());
}

void TestVideoMode::importRefusals()
{
    MainWindow &window = session->window;
    QVERIFY(importAndWait(window, clip));
    // valueChanged is emitted directly, as a drag of the scrubber would emit it, without setting
    // the slider's value first.
    emit window.videoScrubberWidget()->valueChanged(3);
    QVERIFY(waitForFrame(window, 3));

    // The same file again.
    prompts.answers.enqueue(clip);
    window.onImportVideo();
    QCOMPARE(statusText(window), QStringLiteral("Video already imported."));
    QVERIFY(!window.isJobRunning());
    QCOMPARE(window.currentProject().dataset.videos.size(), 1);
    QVERIFY(window.videoDecoderObject().isOpen());

    // A cancelled dialog does nothing.
    prompts.answers.enqueue(QString());
    window.onImportVideo();
    QVERIFY(!window.isJobRunning());

    // A file that is no video: a warning, nothing added, and the video shown
    // before comes back, its frames reachable.
    prompts.answers.enqueue(garbage);
    window.onImportVideo();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Import Video"));
    QCOMPARE(prompts.calls.constLast().text,
             QStringLiteral("Failed to open video:\nInvalid media / unsupported format"));
    QCOMPARE(window.currentProject().dataset.videos.size(), 1);
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(!window.progressBarWidget()->isVisible());
    // Frame 3 comes back, and Next then reaches frame 4, which proves the previous video was
    // reopened and works.
    QVERIFY(waitForFrame(window, 3));
    toolButton(window, ToolBar::Next)->click();
    QVERIFY(waitForFrame(window, 4));
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 4);
}

void TestVideoMode::stepsAndJumpsClampAtBothEnds()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    QVERIFY(importAndWait(window, clip));

    // A disabled button makes `press` return false, so QVERIFY2 fails by name instead of a click
    // that silently does nothing.
    const auto press = [&window](ToolBar::Button which) {
        QPushButton *button = toolButton(window, which);
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    };
    const auto scrub = [&window](int value) {
        emit window.videoScrubberWidget()->valueChanged(value);
        return true;
    };
    // `asksNothing` marks the steps that cannot move at all. For those the decoder must have
    // received no request.
    struct Step {
        const char *what;
        std::function<bool()> act;
        int frame;
        bool asksNothing = false;
    };
    // The jumps move by ten and clamp at both ends. Next from 1 then FastForward gives 11, Rewind
    // from 98 gives 88, FastForward from 95 stops at 99, and Rewind from 4 stops at 0.
    const QList<Step> steps = {
        {"previous at the first frame", [&] { return press(ToolBar::Prev); }, 0, true},
        {"jump back at the first frame", [&] { return press(ToolBar::Rewind); }, 0},
        {"next", [&] { return press(ToolBar::Next); }, 1},
        {"jump forward", [&] { return press(ToolBar::FastForward); }, 11},
        {"last frame", [&] { return press(ToolBar::SkipNext); }, 99},
        {"next at the last frame", [&] { return press(ToolBar::Next); }, 99, true},
        {"jump forward at the last frame", [&] { return press(ToolBar::FastForward); }, 99},
        {"previous", [&] { return press(ToolBar::Prev); }, 98},
        {"jump back", [&] { return press(ToolBar::Rewind); }, 88},
        {"scrubber", [&] { return scrub(95); }, 95},
        {"jump forward near the end", [&] { return press(ToolBar::FastForward); }, 99},
        {"scrubber near the start", [&] { return scrub(4); }, 4},
        {"jump back near the start", [&] { return press(ToolBar::Rewind); }, 0},
        {"scrubber to the middle", [&] { return scrub(50); }, 50},
        {"first frame", [&] { return press(ToolBar::SkipPrevious); }, 0},
    };
    // Each step is checked on every surface the user sees: scrubber position, both one-based
    // labels, and the picture's own code.
    for (const Step &step : steps) {
        QVERIFY2(step.act(), step.what);
        // A step that cannot move asks the decoder for nothing.
        if (step.asksNothing)
            QVERIFY2(!window.videoDecoderObject().isAwaitingFrame(), step.what);
        QVERIFY2(waitForFrame(window, step.frame), step.what);
        QCOMPARE(window.videoScrubberWidget()->value(), step.frame);
        QCOMPARE(window.positionLabelWidget()->text(), QStringLiteral("Frame %1 / 100").arg(step.frame + 1));
        QCOMPARE(window.mediaNameLabelWidget()->text(), QStringLiteral("clip.mp4  [frame %1/100]").arg(step.frame + 1));
        QVERIFY2(shownCode(window, clipWidth, clipHeight) == step.frame, step.what);
    }
    // Showing frames changes nothing that needs saving.
    access.modified() = false;
    press(ToolBar::Next);
    QVERIFY(waitForFrame(window, 1));
    QVERIFY(!window.isModified());
}

void TestVideoMode::slideshowRunsToTheEnd()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    QVERIFY(importAndWait(window, clip));
    emit window.videoScrubberWidget()->valueChanged(95);
    QVERIFY(waitForFrame(window, 95));

    // The spy records every picture the decoder hands out during play, as (frame index, image).
    // The check below thus sees each frame shown, not only the last.
    QSignalSpy frames(&window.videoDecoderObject(), &VideoDecoder::frameReady);
    toolButton(window, ToolBar::Play)->click();
    QVERIFY(window.isSlideshowPlaying());
    // The status is set synchronously by the click. The end of play comes later, once frame 99 is
    // shown.
    QCOMPARE(statusText(window), QStringLiteral("Slideshow: playing…  (click Play again to pause)"));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Slideshow: reached end."),
                              QmTest::patienceMs);
    QVERIFY(!window.isSlideshowPlaying());
    QCOMPARE(access.currentFrame(), 99);
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 99);
    QList<int> shown;
    // Each picture's own code must match the index it was sent with, so the decoder cannot label a
    // picture as the wrong frame.
    for (const QList<QVariant> &frame : std::as_const(frames)) {
        shown.append(frame.at(0).toInt());
        QCOMPARE(VideoFixture::frameCode(frame.at(1).value<QImage>()), shown.constLast());
    }
    // Starting from 95, play shows exactly 96, 97, 98 and 99, with no frame skipped or repeated,
    // and stops there.
    QCOMPARE(shown, (QList<int>{96, 97, 98, 99}));

    // Play again pauses it, and the frames stop.
    emit window.videoScrubberWidget()->valueChanged(10);
    QVERIFY(waitForFrame(window, 10));
    toolButton(window, ToolBar::Play)->click();
    // At least three frames past 10 make sure the slideshow is really stepping before the pause is
    // pressed.
    QTRY_VERIFY_WITH_TIMEOUT(access.currentFrame() >= 13, QmTest::patienceMs);
    toolButton(window, ToolBar::Play)->click();
    QCOMPARE(statusText(window), QStringLiteral("Slideshow: paused."));
    QVERIFY(!window.isSlideshowPlaying());
    // Nothing steps the frames on any more, and no frame asked for is still
    // on its way.
    QVERIFY(!access.slideshowStepping());
    // A request sent just before the pause may still be answered, so the check waits for the
    // decoder to go idle.
    QTRY_VERIFY(!window.videoDecoderObject().isAwaitingFrame());
    const int pausedAt = access.currentFrame();
    // Flushing the posted events would deliver any queued step. The unchanged frame proves none is
    // left.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(access.currentFrame(), pausedAt);
    QCOMPARE(shownCode(window, clipWidth, clipHeight), pausedAt);
}

void TestVideoMode::oneFrameVideo()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    QVERIFY(importAndWait(window, oneFrame));
    // A single frame gives the scrubber a range of 0 to 0.
    QCOMPARE(window.videoScrubberWidget()->maximum(), 0);
    QCOMPARE(shownCode(window, otherWidth, otherHeight), 7);

    // Every navigation button is clicked on the one frame, yet the frame must stay at 0.
    for (ToolBar::Button b : {ToolBar::Next, ToolBar::Prev, ToolBar::FastForward, ToolBar::Rewind, ToolBar::SkipNext})
        toolButton(window, b)->click();
    QVERIFY(waitForFrame(window, 0));
    toolButton(window, ToolBar::Play)->click();
    // With nothing after frame 0, play ends at once with the usual end status.
    QTRY_COMPARE(statusText(window), QStringLiteral("Slideshow: reached end."));
    QVERIFY(!window.isSlideshowPlaying());
    QCOMPARE(access.currentFrame(), 0);
}

void TestVideoMode::annotatedFrameSurvivesSaveAndReopen()
{
    const QString projectFile = session->dir.filePath(QStringLiteral("project.qmk"));
    // The box is given in frame coordinates and checked unchanged after saving and reopening.
    const QRectF drawn(40, 30, 90, 60);
    QString drawnClass;
    {
        MainWindow &window = session->window;
        QVERIFY(importAndWait(window, clip));
        emit window.videoScrubberWidget()->valueChanged(7);
        QVERIFY(waitForFrame(window, 7));

        window.labelCanvas()->setTool(int(Tool::BBox));
        drawBox(window.labelCanvas(), drawn.topLeft(), drawn.bottomRight());
        const VideoEntry video = window.currentProject().dataset.videos.constFirst();
        // Labels are kept per frame index, so the box drawn on frame 7 is stored under key 7 and
        // nowhere else. The scrubber shows a marker at that index.
        QCOMPARE(video.frameLabels.keys(), QList<int>{7});
        QCOMPARE(video.frameLabels.value(7).constFirst().bbox, drawn);
        // The class is recorded rather than assumed, so the reopened box can be compared with
        // whatever class drawing gave it.
        drawnClass = video.frameLabels.value(7).constFirst().className;
        QCOMPARE(window.videoScrubberWidget()->markers(), QSet<int>{7});
        QVERIFY(window.isModified());

        // The next frame shows nothing of it.
        toolButton(window, ToolBar::Next)->click();
        QVERIFY(waitForFrame(window, 8));
        // Labels belong to their frame, so stepping on to frame 8 leaves the canvas empty.
        QVERIFY(window.labelCanvas()->annotations().isEmpty());
        // Saving happens while frame 8 is shown, so frame 7's box must be saved from the project
        // rather than from the canvas.
        QVERIFY(window.saveProjectTo(projectFile));
    }

    // A fresh window opens the saved file through the Open command, with the file dialog answered
    // by the queued path.
    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    prompts.answers.enqueue(projectFile);
    window.onOpenProject();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(window.currentProject().dataset.videos.size(), 1);
    const int videoId = window.currentProject().dataset.videos.constFirst().id;
    // A reopened project is not in video mode until its video is chosen. The id is read from the
    // loaded project, since it need not match the one before saving.
    window.onImageSelected(~videoId);
    QVERIFY(waitForFrame(window, 0));
    QVERIFY(window.labelCanvas()->annotations().isEmpty());
    // The marker for frame 7 is back before frame 7 itself is shown.
    QCOMPARE(window.videoScrubberWidget()->markers(), QSet<int>{7});

    emit window.videoScrubberWidget()->valueChanged(7);
    QVERIFY(waitForFrame(window, 7));
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 7);
    const QList<Annotation> shown = window.labelCanvas()->annotations();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().bbox, drawn);
    QCOMPARE(shown.constFirst().className, drawnClass);
}

void TestVideoMode::editsBeforeTheFirstFrameStayWithTheImage()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The video is added with its stored sizes only, so selecting it has to open the file.
    access.project().dataset.addVideo(videoEntry(clip, clipFrames, clipWidth, clipHeight));
    access.refreshUi();
    const int imageId = window.currentProject().dataset.images.constFirst().id;
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), imageId);

    // Into video mode; the image stays on the canvas until frame 0 arrives, and
    // a box drawn on it belongs to the image.
    window.onImageSelected(~0);
    QVERIFY(window.isVideoMode());
    QCOMPARE(window.labelCanvas()->displayedEntryId(), imageId);
    window.labelCanvas()->setTool(int(Tool::BBox));
    drawBox(window.labelCanvas(), {10, 10}, {50, 40});
    // The box landed on the image, which now has one label, while the video has none.
    QCOMPARE(window.currentProject().dataset.images.constFirst().labels.size(), 1);
    QVERIFY(window.currentProject().dataset.videos.constFirst().frameLabels.isEmpty());

    // A class assigned meanwhile does not reach frame 0 either.
    access.project().projectType = QStringLiteral("classification");
    access.onClassesSelected({QStringLiteral("cat")});
    QVERIFY(window.currentProject().dataset.videos.constFirst().frameLabels.isEmpty());

    QVERIFY(waitForFrame(window, 0));
    // Once frame 0 arrives, the canvas shows the frame's labels, which are none.
    QVERIFY(window.labelCanvas()->annotations().isEmpty());
    QVERIFY(window.currentProject().dataset.videos.constFirst().frameLabels.isEmpty());
    QCOMPARE(window.currentProject().dataset.images.constFirst().labels.size(), 1);
}

void TestVideoMode::packageVideoTemporaryFile()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    const QString imagePath = window.currentProject().dataset.images.constFirst().filePath;
    // This models a project read from a package: entries carry a bare name plus the file's bytes.
    // The window must then write a temporary file for the decoder. The lambda is reused after the
    // project is closed further down.
    const auto fillProject = [&] {
        Project project;
        project.dataset.addImage(imageEntry(imagePath, 80, 60));
        // Videos read from a package: a bare name and the bytes.
        VideoEntry first = videoEntry(QStringLiteral("clip.MP4"), clipFrames, clipWidth, clipHeight);
        first.bytes = VideoFixture::readAll(clip);
        project.dataset.addVideo(first);
        VideoEntry second = videoEntry(QStringLiteral("other.avi"), otherFrames, otherWidth, otherHeight);
        second.bytes = VideoFixture::readAll(other);
        project.dataset.addVideo(second);
        access.project() = project;
        access.refreshUi();
    };
    fillProject();
    // Temporary videos go to the system temporary folder, compared here as an absolute path.
    const QString tempFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).absolutePath();
    const QByteArray clipBytes = VideoFixture::readAll(clip);
    const int imageId = window.currentProject().dataset.images.constFirst().id;

    window.onImageSelected(~0);
    const QString first = window.temporaryVideoPath();
    QCOMPARE(QFileInfo(first).absolutePath(), tempFolder);
    // The name takes the form quillmark_vid_<video id>_<run part>.<suffix>. The run part is what
    // temporaryFilesAreUniquePerRun shows to differ between windows.
    QVERIFY2(QRegularExpression(QStringLiteral("^quillmark_vid_0_\\w+\\.mp4$"))
                 .match(QFileInfo(first).fileName())
                 .hasMatch(),
             qPrintable(first));
    // The temporary file holds exactly the packaged bytes, and the decoder opens that file, not
    // the bare name.
    QCOMPARE(VideoFixture::readAll(first), clipBytes);
    QCOMPARE(window.videoDecoderObject().path(), first);
    QVERIFY(waitForFrame(window, 0));
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 0);
    // The entry itself is untouched.
    QCOMPARE(window.currentProject().dataset.videos.constFirst().filePath, QStringLiteral("clip.MP4"));
    QCOMPARE(window.currentProject().dataset.videos.constFirst().bytes, clipBytes);

    // An image in between, then the same video: the file is used again.
    window.onImageSelected(imageId);
    QVERIFY(!window.videoDecoderObject().isOpen());
    QVERIFY(QFileInfo::exists(first));
    window.onImageSelected(~0);
    QCOMPARE(window.temporaryVideoPath(), first);
    QVERIFY(waitForFrame(window, 0));

    // A file that no longer holds these bytes is not trusted.
    window.onImageSelected(imageId);
    {
        // Seven bytes are overwritten in the middle, so the size stays the same while the content
        // differs. The window has to compare more than the size to notice.
        QFile changed(first);
        QVERIFY(changed.open(QIODevice::ReadWrite));
        changed.seek(clipBytes.size() / 2);
        changed.write("changed");
    }
    window.onImageSelected(~0);
    const QString rewritten = window.temporaryVideoPath();
    QVERIFY(rewritten != first);
    // The changed file is removed and the bytes are written again under a new name.
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(VideoFixture::readAll(rewritten), clipBytes);
    QVERIFY(waitForFrame(window, 0));

    // Another video: the first file goes, once the decoder has let go of it.
    window.onImageSelected(~1);
    const QString second = window.temporaryVideoPath();
    QVERIFY(!QFileInfo::exists(rewritten));
    QVERIFY(!holdsRemovedTemporaryVideo());
    QVERIFY2(QRegularExpression(QStringLiteral("^quillmark_vid_1_\\w+\\.avi$"))
                 .match(QFileInfo(second).fileName())
                 .hasMatch(),
             qPrintable(second));
    QVERIFY(waitForFrame(window, 0));
    // Frame 10 of the second video shows its own picture, so the new file holds the AVI's bytes.
    toolButton(window, ToolBar::FastForward)->click();
    QVERIFY(waitForFrame(window, 10));
    QCOMPARE(shownCode(window, otherWidth, otherHeight), 10);

    // Closing the project removes it.
    access.modified() = false;
    window.onCloseProject();
    QVERIFY(!QFileInfo::exists(second));
    // After close the window reports no temporary path at all.
    QVERIFY(window.temporaryVideoPath().isEmpty());
    QVERIFY(!holdsRemovedTemporaryVideo());

    // So does removing the video shown.
    fillProject();
    window.onImageSelected(~1);
    const QString removed = window.temporaryVideoPath();
    QVERIFY(QFileInfo::exists(removed));
    // The Yes answer confirms the deletion prompt that onDeleteVideos raises. The argument lists
    // video ids, here the one shown.
    prompts.answers.enqueue(int(QMessageBox::Yes));
    window.onDeleteVideos({1});
    QVERIFY(!QFileInfo::exists(removed));
    QVERIFY(!holdsRemovedTemporaryVideo());

    // And closing the window.
    window.onImageSelected(~0);
    const QString last = window.temporaryVideoPath();
    QVERIFY(QFileInfo::exists(last));
    access.modified() = false;
    // close() returns true only when the window accepts closing, and the temporary file must be
    // gone by then.
    QVERIFY(window.close());
    QVERIFY(!QFileInfo::exists(last));
    QVERIFY(!holdsRemovedTemporaryVideo());
}

void TestVideoMode::temporaryFilesAreUniquePerRun()
{
    // Two windows, as two runs of the program, show video 0 of their packages.
    QList<std::shared_ptr<MainWindow>> windows;
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        auto window = std::make_shared<MainWindow>();
        MainWindowTestAccess access(*window);
        VideoEntry video = videoEntry(QStringLiteral("clip.mp4"), clipFrames, clipWidth, clipHeight);
        video.bytes = VideoFixture::readAll(clip);
        access.project().dataset.addVideo(video);
        access.refreshUi();
        window->onImageSelected(~0);
        paths.append(window->temporaryVideoPath());
        windows.append(window);
    }
    // Both windows write the same bytes for video 0, yet their paths differ, so one run cannot
    // overwrite or delete the other's file.
    QVERIFY(paths.at(0) != paths.at(1));
    QVERIFY(waitForFrame(*windows.at(1), 0));

    // One run ending leaves the other's file alone.
    MainWindowTestAccess(*windows.at(0)).modified() = false;
    QVERIFY(windows.at(0)->close());
    QVERIFY(!QFileInfo::exists(paths.at(0)));
    QVERIFY(QFileInfo::exists(paths.at(1)));
    // The surviving window still steps, so its decoder's file was left alone.
    windows.at(1)->onJumpForward();
    QVERIFY(waitForFrame(*windows.at(1), 10));
    // A window destroyed without being closed takes its file along too.
    windows[1].reset();
    QVERIFY(!QFileInfo::exists(paths.at(1)));
}

void TestVideoMode::selectionsWaitForAPendingImport()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    VideoEntry shown = videoEntry(other, otherFrames, otherWidth, otherHeight);
    // One box on frame 5 puts a marker on the scrubber, which must be gone once the imported video
    // takes over.
    shown.frameLabels.insert(5, {box({10, 10, 20, 20})});
    access.project().dataset.addVideo(shown);
    access.refreshUi();
    const int second = window.currentProject().dataset.images.at(1).id;
    // Import while another video, with an annotated frame, is shown.
    window.onImageSelected(~0);
    QVERIFY(waitForFrame(window, 0));
    QCOMPARE(window.videoScrubberWidget()->markers(), QSet<int>{5});

    prompts.answers.enqueue(clip);
    window.onImportVideo();
    QVERIFY(window.isJobRunning());
    // The list is disabled, but the film strip and the keys still reach these.
    window.onImageSelected(second);
    window.onImageSelected(~0);
    window.onNext();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(!window.progressBarWidget()->isVisible());
    QCOMPARE(window.currentProject().dataset.videos.size(), 2);
    // The import adds the entry at the end and shows it: currentVideoId is the new entry's id.
    const VideoEntry imported = window.currentProject().dataset.videos.constLast();
    QCOMPARE(imported.filePath, clip);
    QCOMPARE(imported.frameCount, clipFrames);
    QCOMPARE(access.currentVideoId(), imported.id);
    // No tick of the other video stays on the scrubber.
    QVERIFY(window.videoScrubberWidget()->markers().isEmpty());
    QVERIFY(waitForFrame(window, 0));
    // The decoder holds the imported file, with its own width, not the one shown before the
    // import.
    QCOMPARE(window.videoDecoderObject().path(), clip);
    QCOMPARE(window.videoDecoderObject().width(), clipWidth);
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 0);

    // Settled: selections work again.
    window.onImageSelected(~0);
    QVERIFY(waitForFrame(window, 0));
    QCOMPARE(window.videoDecoderObject().path(), other);
    window.onImageSelected(second);
    QVERIFY(!window.isVideoMode());
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), second);
}

void TestVideoMode::importThatNeverSettlesEndsTheBusyState()
{
    MainWindow &window = session->window;
    // The zeroed file opens as a container, but none of its pictures decode. The import therefore
    // has to give up on its own rather than wait forever.
    prompts.answers.enqueue(zeroed);
    window.onImportVideo();
    QVERIFY(window.isJobRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    // Only the fixed prefix is checked, because the reason after it comes from the decoder.
    QVERIFY2(prompts.calls.constLast().text.startsWith(QStringLiteral("Failed to open video:\n")),
             qPrintable(prompts.calls.constLast().text));
    QVERIFY(!window.toolBarWidget()->isBusy());
    QVERIFY(window.imageList()->isEnabled());
    QVERIFY(!window.progressBarWidget()->isVisible());
    // The failed import adds no entry.
    QVERIFY(window.currentProject().dataset.videos.isEmpty());
}

void TestVideoMode::missingVideoIsLocated()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The path points into a folder that was never created, so the video is missing when selected.
    const QString moved = session->dir.filePath(QStringLiteral("moved/clip.mp4"));
    access.project().dataset.addVideo(videoEntry(moved, clipFrames, clipWidth, clipHeight));
    access.refreshUi();
    // Cleared so that the unchanged state after the cancelled steps can be checked.
    access.modified() = false;
    const int imageId = window.currentProject().dataset.images.constFirst().id;
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), imageId);

    // Cancel, and Locate… with the file dialog cancelled: nothing changes.
    prompts.answers.enqueue(int(QMessageBox::Cancel));
    window.onImageSelected(~0);
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("messageBox"));
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Video not found"));
    QCOMPARE(prompts.calls.constLast().text,
             QStringLiteral("The video file could not be found:\n<b>%1</b>").arg(moved));
    // Two answers in order: the Locate… button in the message box, then an empty path from the
    // file dialog it opens.
    prompts.answers.enqueue(QStringLiteral("Locate…"));
    prompts.answers.enqueue(QString());
    window.onImageSelected(~0);
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("open"));
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Locate Video"));
    QVERIFY(!window.isVideoMode());
    QCOMPARE(window.labelCanvas()->displayedEntryId(), imageId);
    // Nothing changes: no video mode, the image still shown, the stored path untouched, and the
    // project still unmodified.
    QCOMPARE(window.currentProject().dataset.videos.constFirst().filePath, moved);
    QVERIFY(!window.isModified());

    prompts.answers.enqueue(QStringLiteral("Locate…"));
    // With a real path chosen, the entry is repointed to it, which marks the project changed and
    // updates lastVideoDir.
    prompts.answers.enqueue(clip);
    window.onImageSelected(~0);
    QCOMPARE(window.currentProject().dataset.videos.constFirst().filePath, clip);
    QVERIFY(window.isModified());
    QCOMPARE(QSettings().value(QStringLiteral("lastVideoDir")).toString(), fixtures.path());
    QVERIFY(waitForFrame(window, 0));
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 0);
}

// A package that did not carry a video's bytes names it by its bare file name.
// A file of that name in the folder the program runs in is some other video:
// the user is asked to locate it instead.
void TestVideoMode::videoWithoutFolderIsNotTakenFromTheWorkingFolder()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The working folder is changed to one that holds a clip.mp4, and restored straight after the
    // selection. A failing check returns early, so restoring before the checks keeps a failure
    // from leaving later tests in the wrong folder.
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixtures.path()));
    access.project().dataset.addVideo(videoEntry(QStringLiteral("clip.mp4"), clipFrames, clipWidth, clipHeight));
    access.refreshUi();
    const int imageId = window.currentProject().dataset.images.constFirst().id;
    QTRY_COMPARE(window.labelCanvas()->displayedEntryId(), imageId);

    prompts.answers.enqueue(int(QMessageBox::Cancel));
    window.onImageSelected(~0);
    QVERIFY(QDir::setCurrent(startFolder));
    QVERIFY(!prompts.calls.isEmpty());
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Video not found"));
    QVERIFY(!window.isVideoMode());
    // The decoder never even started opening the file that happens to be in the working folder.
    QVERIFY(!window.videoDecoderObject().isOpening());
    QVERIFY(!window.videoDecoderObject().isOpen());
}

void TestVideoMode::videoStoredWithoutLengthTakesTheDecoders()
{
    // A video entry that came in without a frame count or size (nothing to
    // step through) takes them from the file.
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // A stored frame count and size of zero leave nothing to step through until the decoder
    // supplies the real values.
    access.project().dataset.addVideo(videoEntry(other, 0, 0, 0));
    access.refreshUi();
    window.onImageSelected(~0);
    QVERIFY(waitForFrame(window, 0));
    const VideoEntry video = window.currentProject().dataset.videos.constFirst();
    // The decoder's values are written back into the project entry, not only into the scrubber.
    QCOMPARE(video.frameCount, otherFrames);
    QCOMPARE(video.width, otherWidth);
    QCOMPARE(video.height, otherHeight);
    QCOMPARE(window.videoScrubberWidget()->maximum(), otherFrames - 1);
    // The last frame, index 39, can be reached and shows its own picture.
    toolButton(window, ToolBar::SkipNext)->click();
    QVERIFY(waitForFrame(window, otherFrames - 1));
    QCOMPARE(shownCode(window, otherWidth, otherHeight), otherFrames - 1);
}

// The stored frame count belongs to the file the project had; a file located
// since (re-encoded, trimmed) may hold fewer frames. Navigation and the
// slideshow end at the file's last frame, and the annotations past it stay.
void TestVideoMode::videoShorterThanStoredEndsWhereTheFileEnds()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The stored count of 70 is more than the file's 40, and a label sits on frame 60, past the
    // file's end.
    VideoEntry stored = videoEntry(other, 70, otherWidth, otherHeight);
    stored.frameLabels.insert(60, {box({1, 1, 10, 10}, QStringLiteral("cat"))});
    access.project().dataset.addVideo(stored);
    access.refreshUi();
    window.onImageSelected(~0);
    QVERIFY(waitForFrame(window, 0));
    // The scrubber follows the file, 0 to 39, and the label shows 40 frames, not 70.
    QCOMPARE(window.videoScrubberWidget()->maximum(), otherFrames - 1);
    QCOMPARE(window.positionLabelWidget()->text(), QStringLiteral("Frame 1 / %1").arg(otherFrames));

    emit window.videoScrubberWidget()->valueChanged(otherFrames - 3);
    QVERIFY(waitForFrame(window, otherFrames - 3));
    toolButton(window, ToolBar::Play)->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Slideshow: reached end."), QmTest::patienceMs);
    QCOMPARE(access.currentFrame(), otherFrames - 1);
    QCOMPARE(shownCode(window, otherWidth, otherHeight), otherFrames - 1);
    // The label on frame 60 is kept even though the file cannot show that frame.
    QCOMPARE(window.currentProject().dataset.videos.constFirst().frameLabels.keys(), QList<int>{60});
}

void TestVideoMode::projectVideoThatCannotBeOpened()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The garbage file is stored with the clip's sizes, so only opening it can reveal the failure.
    access.project().dataset.addVideo(videoEntry(garbage, clipFrames, clipWidth, clipHeight));
    // A picture still on its way when the video is chosen (a slow share) must
    // not land on the canvas once the video has failed: the list shows the
    // video's row.
    const auto slow = std::make_shared<LatePicture>();
    // LatePicture holds back this image's bytes until deliver() is called, which stands for a slow
    // network share.
    access.project().dataset.addImage(lateImage(QStringLiteral("slow.png"), slow, 80, 60));
    const int slowId = access.project().dataset.images.constLast().id;
    access.refreshUi();
    // Waiting until some image is shown ensures the first image has loaded before the slow one is
    // requested.
    QTRY_VERIFY(window.labelCanvas()->displayedEntryId() >= 0);
    // Selecting the slow image starts a load that cannot finish yet. The video is chosen while it
    // is still pending.
    access.selectImage(slowId);

    window.onImageSelected(~0);
    // This is the status the window shows when a project video fails to open. It ends with the
    // decoder's reason.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Video açılamadı: Invalid media / unsupported format"),
                              QmTest::patienceMs);
    // A red 80 x 60 PNG, built in memory, serves as the late bytes, so a picture that did reach
    // the canvas could be seen there.
    QImage pixels(80, 60, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && pixels.save(&buffer, "PNG"));
    slow->deliver(png);
    // Its decode has been handed over (and dropped).
    QTRY_COMPARE_WITH_TIMEOUT(access.pictureDecodesRunning(), 0, QmTest::patienceMs);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!window.isVideoMode());
    QVERIFY(!window.videoScrubberWidget()->isVisible());
    QVERIFY(!toolButton(window, ToolBar::Play)->isEnabled());
    // The canvas shows no entry at all: neither the late image nor a frame of the failed video.
    QVERIFY(!window.labelCanvas()->displayedEntryId().has_value()); // not a frame of video 0
    QVERIFY(window.labelCanvas()->annotations().isEmpty());
    QCOMPARE(access.displayedFrame(), -1);
}

void TestVideoMode::soundLongerThanPictureCountsPictures()
{
    // The sound outlasts the 40 pictures: the video has 40 frames, and the
    // slideshow ends on the last picture.
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The frame count comes from the pictures, 40, not from the longer sound.
    QVERIFY(importAndWait(window, longAudio));
    QCOMPARE(window.currentProject().dataset.videos.constFirst().frameCount, otherFrames);
    QCOMPARE(window.videoScrubberWidget()->maximum(), otherFrames - 1);

    emit window.videoScrubberWidget()->valueChanged(37);
    QVERIFY(waitForFrame(window, 37));
    toolButton(window, ToolBar::Play)->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Slideshow: reached end."), QmTest::patienceMs);
    QVERIFY(!window.isSlideshowPlaying());
    QCOMPARE(access.currentFrame(), otherFrames - 1);
    QCOMPARE(shownCode(window, otherWidth, otherHeight), otherFrames - 1);
    // Rewind from the last frame, 39, goes back ten, to 29.
    toolButton(window, ToolBar::Rewind)->click();
    QVERIFY(waitForFrame(window, 29));
    QCOMPARE(shownCode(window, otherWidth, otherHeight), 29);
}

void TestVideoMode::failedFrameLeavesTheScrubberOnTheFrameShown()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    access.project().dataset.addVideo(videoEntry(damagedTail, otherFrames, otherWidth, otherHeight));
    access.refreshUi();
    // A film strip thumbnail carries the dynamic property "active" while its entry is shown. The
    // count says how many thumbnails are highlighted.
    const auto highlighted = [&window] {
        int count = 0;
        for (QLabel *thumb : window.filmStripWidget()->findChildren<QLabel *>())
            count += thumb->property("active").toBool() ? 1 : 0;
        return count;
    };
    // Before any video, one image is shown, so exactly one thumbnail is active.
    QTRY_COMPARE(highlighted(), 1);
    window.onImageSelected(~0);
    QVERIFY(waitForFrame(window, 0));
    // The film strip highlights no image while a video is shown.
    QCOMPARE(highlighted(), 0);
    emit window.videoScrubberWidget()->valueChanged(5);
    QVERIFY(waitForFrame(window, 5));

    // Frame 39 is one of the three zeroed pictures, so decoding it fails.
    emit window.videoScrubberWidget()->valueChanged(otherFrames - 1);
    // The status counts from one, so index 39 is reported as "Frame 40".
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Frame %1 could not be decoded.").arg(otherFrames),
                              QmTest::patienceMs);
    // The failed frame leaves everything on frame 5: the current frame, the scrubber's position
    // and the picture.
    QCOMPARE(access.currentFrame(), 5);
    QCOMPARE(window.videoScrubberWidget()->value(), 5);
    QCOMPARE(shownCode(window, otherWidth, otherHeight), 5);
}

void TestVideoMode::failedImportReturnsToTheFrameShown()
{
    MainWindow &window = session->window;
    QVERIFY(importAndWait(window, clip));
    emit window.videoScrubberWidget()->valueChanged(37);
    QVERIFY(waitForFrame(window, 37));

    // A refused file imported while frame 37 is shown.
    prompts.answers.enqueue(garbage);
    window.onImportVideo();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(prompts.calls.constLast().kind, QStringLiteral("warning"));
    // After the warning, the previous video comes back at frame 37, not at frame 0.
    QVERIFY(waitForFrame(window, 37));
    QCOMPARE(shownCode(window, clipWidth, clipHeight), 37);
    QCOMPARE(window.videoScrubberWidget()->value(), 37);
    QCOMPARE(window.currentProject().dataset.videos.size(), 1);
}

// A project of videos only, saved and opened again: its first row is current
// without having been chosen, and a click on it opens the video.
void TestVideoMode::videoOnlyProjectReopenedOpensTheClickedRow()
{
    // The file is saved under `fixtures`, which outlasts the session reset below.
    const QString saved = QDir(fixtures.path()).filePath(QStringLiteral("videos.qmk"));
    {
        MainWindow &window = session->window;
        MainWindowTestAccess &access = session->access;
        // With the images cleared, the only row in the list will be the imported video.
        access.project().dataset.images.clear();
        access.refreshUi();
        QVERIFY(importAndWait(window, clip));
        QVERIFY(window.saveProjectTo(saved));
    }
    // The first window is destroyed before the second opens, so the reopened project cannot lean
    // on anything the first still holds.
    session.reset();

    MainWindow reopened;
    reopened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reopened));
    prompts.answers.enqueue(saved);
    reopened.onOpenProject();
    QTRY_VERIFY_WITH_TIMEOUT(!reopened.isJobRunning(), QmTest::patienceMs);
    QCOMPARE(reopened.currentProject().dataset.videos.size(), 1);
    QVERIFY(reopened.currentProject().dataset.images.isEmpty());
    // The reopened list has a current row, but nothing has chosen it yet, so video mode is off.
    QVERIFY(!reopened.isVideoMode());

    // The row is clicked through the real view's viewport, as a mouse would do it, rather than by
    // calling a selection slot.
    QAbstractItemView *list = reopened.imageList()->findChild<QAbstractItemView *>();
    QVERIFY(list);
    const QModelIndex row = list->model()->index(0, 0);
    QVERIFY(row.isValid());
    const QRect rect = list->visualRect(row);
    // Clicking a row that is already current has to open the video all the same.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(waitForFrame(reopened, 0));
    QCOMPARE(shownCode(reopened, clipWidth, clipHeight), 0);
}

// Starts a YOLO export to `out` through the export dialog, as a user does.
static void exportYoloThroughDialog(MainWindow &window, const QString &out)
{
    // onNextModal registers the callback before onExportDataset opens its dialog. The dialog runs
    // modally, so this is the only way to fill it in. The callback picks the YOLO card by its
    // tooltip, sets the output path and starts the export.
    onNextModal([out](QWidget *modal) {
        for (QToolButton *card : modal->findChildren<QToolButton *>(QStringLiteral("exportFormatCard"))) {
            if (card->toolTip() == QLatin1String("YOLO"))
                card->click();
        }
        modal->findChild<QLineEdit *>(QStringLiteral("exportPath"))->setText(out);
        modal->findChild<QPushButton *>(QStringLiteral("exportBtn"))->click();
    });
    window.onExportDataset();
}

// Frames of a portrait clip stored sideways are exported upright, at the size
// the clip is shown.
void TestVideoMode::rotatedClipExportsUprightFrames()
{
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // Width and height are given swapped, 108 x 192, because that is how the rotated clip is
    // shown.
    VideoEntry video = videoEntry(portrait, otherFrames, otherHeight, otherWidth);
    video.frameLabels.insert(3, {box({1, 1, 10, 10}, QStringLiteral("cat"))});
    video.frameLabels.insert(17, {box({2, 2, 10, 10}, QStringLiteral("cat"))});
    access.project().dataset.addVideo(video);
    access.refreshUi();

    // The export goes into the session's temporary folder, searched with subfolders below.
    const QString out = session->dir.filePath(QStringLiteral("yolo"));
    exportYoloThroughDialog(window, out);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);
    for (const int frame : {3, 17}) {
        QString found;
        // Exported frames are named <video base>_frame_<index padded to 6 digits>.jpg. Frame 3
        // gives portrait_frame_000003.jpg.
        QDirIterator it(out, {QStringLiteral("portrait_frame_%1.jpg").arg(frame, 6, 10, QLatin1Char('0'))},
                        QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            found = it.next();
        // On a missing file, the status text is shown, since it carries the export's own error.
        QVERIFY2(!found.isEmpty(), qPrintable(statusText(window)));
        const QImage picture(found);
        // The exported image has the shown size, 108 wide and 192 tall.
        QCOMPARE(picture.size(), QSize(otherHeight, otherWidth));
        // Stored 192 x 108 and shown a quarter turn counter-clockwise: the code
        // row runs up the left edge.
        const int code = VideoFixture::frameCode(picture, otherWidth, otherHeight, [](const QPointF &p) {
            // Stored point (x, y) is read at (y, 191 - x). Stored (0, 0) lands at (0, 191), the
            // bottom-left. Stored (191, 0) lands at (0, 0), the top-left.
            return QPoint(int(p.y()), int(otherWidth - 1 - p.x()));
        });
        QCOMPARE(code, frame);
    }
}

// Labelled frames of a video with B-frames (in AVI, whose packets carry no
// presentation times, and in a transport stream) are exported as exactly the
// pictures they were drawn on: frame i is the i-th picture FFmpeg's own
// decoding of the file gives out, whatever the packets' times say.
void TestVideoMode::bFrameVideosExportTheLabelledPictures_data()
{
    QTest::addColumn<QString>("path");
    // Each row runs the same checks on one of the two B-frame fixtures made in initTestCase.
    QTest::newRow("Xvid AVI") << xvid;
    QTest::newRow("H.264 transport stream") << transport;
}

void TestVideoMode::bFrameVideosExportTheLabelledPictures()
{
    QFETCH(QString, path);
    MainWindow &window = session->window;
    MainWindowTestAccess &access = session->access;
    // The labelled frames cover both ends of the video and the frames around 12, where the Xvid
    // fixture's -g 12 starts a new group.
    const QList<int> labelled{0, 1, 2, 11, 12, 13, 16, 25, 38, 39};
    VideoEntry video = videoEntry(path, otherFrames, otherWidth, otherHeight);
    for (const int frame : labelled)
        video.frameLabels.insert(frame, {box({1.0 + frame, 1, 10, 10}, QStringLiteral("cat"))});
    access.project().dataset.addVideo(video);
    access.refreshUi();

    const QString out = session->dir.filePath(QStringLiteral("yolo"));
    exportYoloThroughDialog(window, out);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isJobRunning(), QmTest::patienceMs);

    // sequentialDecode decodes stream 0:v:0 from start to end in ffmpeg's own output order.
    // truth.codes[i] is the code shown by the i-th picture it produces.
    const VideoFixture::SequentialDecode truth =
        VideoFixture::sequentialDecode(path, QStringLiteral("0:v:0"), QSize(otherWidth, otherHeight));
    QVERIFY(truth.ok);
    QCOMPARE(truth.codes.size(), qsizetype(otherFrames));
    const QString base = QFileInfo(path).completeBaseName();
    // The pattern is anchored, so only names of exactly <base>_frame_<six digits>.jpg match, and
    // the digits give the frame index.
    const QRegularExpression frameName(QRegularExpression::anchoredPattern(base + QStringLiteral("_frame_(\\d{6})\\.jpg")));
    QStringList written;
    QDirIterator frames(out, {base + QStringLiteral("_frame_*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (frames.hasNext()) {
        const QString file = frames.next();
        // A file name counts once even if it turns up in more than one subfolder. The final count
        // checks how many distinct frames were written.
        if (!written.contains(frames.fileName()))
            written << frames.fileName();
        const QRegularExpressionMatch named = frameName.match(frames.fileName());
        QVERIFY2(named.hasMatch(), qPrintable(file));
        const int frame = named.captured(1).toInt();
        QVERIFY2(labelled.contains(frame), qPrintable(file));
        // The exported picture for frame i must show the same code as ffmpeg's i-th decoded
        // picture, whatever the packet times say.
        QVERIFY2(VideoFixture::frameCode(QImage(file)) == truth.codes.at(frame), qPrintable(file));
        // The frame's own box went with it.
        QFile labels(QFileInfo(file).dir().filePath(QStringLiteral("../labels/%1.txt").arg(QFileInfo(file).completeBaseName())));
        QVERIFY2(labels.open(QIODevice::ReadOnly), qPrintable(labels.fileName()));
        // A YOLO line is class, x centre, y centre, width and height, so it has five fields once
        // whitespace is simplified.
        const QList<QByteArray> fields = labels.readAll().simplified().split(' ');
        QCOMPARE(fields.size(), 5);
        // Field 1 is the normalized x centre. Times 192 it gives back 6 + frame: frame 25 is
        // written as 31 / 192, about 0.1615.
        QVERIFY(qAbs(fields.at(1).toDouble() * otherWidth - (6.0 + frame)) < 0.01);
    }
    // Every file found is a labelled frame, and there are as many as there are labels, so none is
    // missing and none was added.
    QCOMPARE(written.size(), labelled.size());
}

// Each suffix the import dialog offers, written by ffmpeg as that kind of file
// (with a codec such files hold), opens with all its pictures, and a package
// stores it as a video: the dialog offers nothing the decoder refuses or a
// package leaves out.
void TestVideoMode::everyKindOfFileTheDialogOffersOpens()
{
    MainWindow &window = session->window;
    // The dialog is cancelled; it is opened only so its filter is recorded.
    prompts.answers.enqueue(QString());
    window.onImportVideo();
    const QString filter = prompts.calls.constLast().extra;
    // Each "*.<suffix>" in the filter gives one suffix, which the loop writes and opens. With the
    // filter checked earlier, that is 24 suffixes.
    const QRegularExpression suffix(QStringLiteral("\\*\\.(\\w+)"));
    QStringList suffixes;
    for (auto it = suffix.globalMatch(filter); it.hasNext();)
        suffixes << it.next().captured(1);
    QVERIFY(suffixes.size() >= 8);

    // Suffixes whose containers need a particular codec are mapped to it. Any suffix not listed
    // here is encoded with libx264.
    const QHash<QString, QString> codecs{
        {QStringLiteral("webm"), QStringLiteral("libvpx")},      {QStringLiteral("ivf"), QStringLiteral("libvpx")},
        {QStringLiteral("ogv"), QStringLiteral("libtheora")},    {QStringLiteral("wmv"), QStringLiteral("wmv2")},
        {QStringLiteral("asf"), QStringLiteral("wmv2")},         {QStringLiteral("mpg"), QStringLiteral("mpeg2video")},
        {QStringLiteral("mpeg"), QStringLiteral("mpeg2video")},  {QStringLiteral("vob"), QStringLiteral("mpeg2video")},
        {QStringLiteral("m2v"), QStringLiteral("mpeg2video")},   {QStringLiteral("hevc"), QStringLiteral("libx265")},
        {QStringLiteral("265"), QStringLiteral("libx265")},      {QStringLiteral("mjpeg"), QStringLiteral("mjpeg")},
        {QStringLiteral("flv"), QStringLiteral("flv")},
    };
    const QDir framesDir(QDir(fixtures.path()).filePath(QStringLiteral("other")));
    const QDir out(session->dir.path());
    constexpr int pictures = 10;
    for (const QString &kind : std::as_const(suffixes)) {
        const QString path = out.filePath(QStringLiteral("kind.") + kind);
        const QString codec = codecs.value(kind, QStringLiteral("libx264"));
        // Only the first ten `other` pictures are used, so each file should open with exactly ten
        // frames.
        QStringList arguments{QStringLiteral("-framerate"), QStringLiteral("25"), QStringLiteral("-i"),
                              framesDir.filePath(QStringLiteral("f%05d.png")), QStringLiteral("-frames:v"),
                              QString::number(pictures), QStringLiteral("-c:v"), codec};
        // libx265 takes its own log-level parameter, which keeps its output out of the log unless
        // something fails.
        if (codec == QLatin1String("libx265"))
            arguments << QStringLiteral("-x265-params") << QStringLiteral("log-level=error");
        // mjpeg keeps ffmpeg's default pixel format, while every other codec is given yuv420p.
        if (codec != QLatin1String("mjpeg"))
            arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        // Camcorders' transport streams: 192-byte packets with a time code each.
        if (kind == QLatin1String("m2ts") || kind == QLatin1String("mts"))
            arguments << QStringLiteral("-mpegts_m2ts_mode") << QStringLiteral("1");
        QString log;
        QVERIFY2(VideoFixture::runFfmpeg(arguments << path, &log), qPrintable(kind + QStringLiteral(": ") + log));

        // A decoder of its own, outside any window, checks the file type itself rather than a
        // window's handling of it.
        VideoDecoder decoder;
        QSignalSpy opened(&decoder, &VideoDecoder::opened);
        QSignalSpy frames(&decoder, &VideoDecoder::frameReady);
        decoder.open(path);
        QVERIFY2(opened.wait(QmTest::patienceMs), qPrintable(kind));
        // The `opened` signal carries a success flag and a message. The message becomes the
        // failure text when the flag is false.
        QVERIFY2(opened.at(0).at(0).toBool(), qPrintable(kind + QStringLiteral(": ") + opened.at(0).at(1).toString()));
        QVERIFY2(decoder.frameCount() == pictures, qPrintable(kind + QStringLiteral(": %1").arg(decoder.frameCount())));
        // The first frame may already have arrived while waiting for `opened`, so the spy is
        // waited on only when it is still empty.
        QVERIFY(!frames.isEmpty() || frames.wait(QmTest::patienceMs));
        QCOMPARE(VideoFixture::frameCode(frames.at(0).at(1).value<QImage>()), 0);
        // And a package carries it as the video it is.
        QVERIFY2(isVideoFile(path), qPrintable(kind));
    }
}

QM_TEST_MAIN(TestVideoMode)
#include "tst_videomode.moc"

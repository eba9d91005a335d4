// The main window as people use it, with the application style sheet: where
// the keys go after a click anywhere, a click that is no edit, the state with
// no project, edits that can be taken back, and what Settings load.

#include "AppTestSupport.h"
#include "MainWindowTestAccess.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"

#include "ai/ui/AiAutoLabelDialog.h"
#include "ai/ui/AiSegDialog.h"
#include "canvas/Tool.h"
#include "chrome/SideToolBar.h"
#include "chrome/ToolBar.h"
#include "chrome/TopBar.h"
#include "dialogs/KeypointTemplates.h"
#include "dialogs/SettingsDialog.h"
#include "panels/AnnotationPanel.h"
#include "model/LeftBehindThreads.h"
#include "panels/ImageListPanel.h"
#include "panels/ThumbnailReader.h"
#include "update/UpdateChecker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QUndoStack>

#include <QBuffer>
#include <QElapsedTimer>

using namespace Quillmark;
using namespace AppTest;

namespace {

// Presses a key where the keyboard is, as the keyboard would.
void pressKey(MainWindow &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The key goes to the widget that has the keyboard focus, as a real press would, so a test
    // sees where the focus went after a click; with no focused widget it goes to the window
    // itself.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// Clicks the centre of the row's cell in the viewport, so the view takes the focus and its current
// row through its own mouse handling, as a user's click does. The row must exist and be visible
// for its rectangle to be hit.
void clickRow(QAbstractItemView *list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Reads the labels from the window's project, not from the canvas, so the test sees what would be
// saved. The image id must exist, as the entry found is used without a check.
QList<Annotation> labelsOf(MainWindow &window, int imageId = 0)
{
    return window.currentProject().dataset.imageById(imageId)->labels;
}

// The canvas top bar's buttons: safe to click, as none opens a dialog.
QList<QPushButton *> canvasBarButtons(MainWindow &window)
{
    // Gathers every push button below the widget named canvasTopBar; that widget must exist.
    // canvasKeysAfterClickingABarButton counts on there being six.
    QList<QPushButton *> buttons;
    QWidget *bar = window.findChild<QWidget *>(QStringLiteral("canvasTopBar"));
    for (QPushButton *button : bar->findChildren<QPushButton *>())
        buttons << button;
    return buttons;
}

// Picture bytes whose read for the canvas hangs, as a read from a network
// share that stopped answering does, until the test lets it go; the film
// strip's thumbnail reads pass at once. `readerEnded` is released when the
// thread of the hung read has ended.
class HungPicture : public StoredImageBytes {
public:
    explicit HungPicture(QByteArray bytes) : bytes(std::move(bytes)) {}
    // The film strip's reads run on the thread named ThumbnailReader::threadName and return at
    // once. Any other thread hands readerEnded to its thread_local end signal, which lives as long
    // as that thread. It then releases `reading` so the test knows the read began, and waits on
    // `go`.
    QByteArray read() const override
    {
        if (QThread::currentThread()->objectName() == ThumbnailReader::threadName)
            return bytes;
        thread_local QmTest::ThreadEndSignal endSignal;
        endSignal.ended = readerEnded;
        reading.release();
        // The wait is bounded: if the test never releases `go`, the read still returns after 60
        // seconds, and its thread can end.
        go.tryAcquire(1, 60000);
        return bytes;
    }

    QByteArray bytes;
    // Released once each time a hung read starts; the test acquires it to know the window's decode
    // is under way.
    mutable QSemaphore reading;
    // Released by the test to let the hung read return its bytes.
    mutable QSemaphore go;
    // Held through a shared pointer, so the reading thread's end signal and the test each keep the
    // semaphore, apart from the life of this object.
    std::shared_ptr<QSemaphore> readerEnded = std::make_shared<QSemaphore>();
};

// Encodes a solid w by h picture as PNG in memory, so the bytes decode to a real picture of that
// size; 60 by 40 here matches the 60 by 40 entry that carries them.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test function, in the order declared; a slot ending in _data
// supplies the rows of the slot of the same name, which then runs once per row, and init runs
// before each.
class TestWindowInUse : public QObject {
    Q_OBJECT

private slots:
    void init();
    void noButtonOfTheWindowTakesTheFocus();
    void canvasKeysAfterClickingABarButton();
    void canvasKeysAfterClickingAList_data();
    void canvasKeysAfterClickingAList();
    void textFieldKeepsItsEditingKeys();
    void clickWithoutMoveIsNoEdit();
    void undecodablePictureTakesNoDrawing_data();
    void undecodablePictureTakesNoDrawing();
    void untypedProjectDrawsNothing_data();
    void untypedProjectDrawsNothing();
    void unfinishedShapeDroppedIsSaid_data();
    void unfinishedShapeDroppedIsSaid();
    void clickSegmentationReachableWithItsOwnModel_data();
    void clickSegmentationReachableWithItsOwnModel();
    void deleteDuringADragIsAStepOfItsOwn();
    void noProjectStateIsOneState();
    void classificationRelabelIsOneUndoStep();
    void typeChangeBringsTheKeypointsOfTheType_data();
    void typeChangeBringsTheKeypointsOfTheType();
    void settingsLoadAModelOnlyForANewPath();
    void hungPictureReadIsLeftWhenTheWindowGoes();

private:
    // Stands in for the program's message boxes: `calls` records each prompt shown, and `answers`
    // is a queue of the buttons to answer with.
    QmTest::ScriptedPrompts prompts;
};

// Both lists are emptied and the override is set again before each test, so prompt counts start at
// zero and an answer left unused by one test is never taken by the next.
void TestWindowInUse::init()
{
    prompts.calls.clear();
    prompts.answers.clear();
    Prompts::setOverride(&prompts);
}

void TestWindowInUse::noButtonOfTheWindowTakesTheFocus()
{
    // Every button of the window (bars, panels, status bar, the update banner's
    // link) leaves the keys where they were when clicked.
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    auto *checker = window.findChild<UpdateChecker *>();
    // Emitting the checker's signal directly shows the update banner without any network access,
    // so the banner's link is among the widgets checked below.
    emit checker->updateAvailable(QStringLiteral("9.0.0"), QStringLiteral("https://example.org/"));
    QStringList takers;
    // Both the central widget and the status bar are searched, as the status bar is not a child of
    // the central widget.
    for (QWidget *root : {window.centralWidget(), static_cast<QWidget *>(window.statusBar())}) {
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            const bool textField = qobject_cast<QTextEdit *>(widget) || qobject_cast<QLineEdit *>(widget);
            const bool list = qobject_cast<QAbstractItemView *>(widget) != nullptr;
            // The canvas, text fields and lists are meant to take the keys when clicked, so they
            // are left out, as is any widget with no parent.
            if (widget == window.labelCanvas() || textField || list || widget->parentWidget() == nullptr)
                continue;
            // A list's own viewport and scroll bars go with it.
            if (qobject_cast<QAbstractItemView *>(widget->parentWidget())
                || qobject_cast<QAbstractItemView *>(widget->parentWidget()->parentWidget()))
                continue;
            // The test is a bit test: ClickFocus is part of StrongFocus and WheelFocus, so a
            // widget with any of those policies counts as one that takes the keys on a click.
            if (widget->focusPolicy() & Qt::ClickFocus)
                takers << QStringLiteral("%1 %2 \"%3\"")
                              .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                   widget->property("text").toString());
        }
    }
    // On failure, the message names the class, object name and text of every widget that takes the
    // focus, so all of them show in one run.
    QVERIFY2(takers.isEmpty(), qPrintable(takers.join(QStringLiteral(", "))));
}

void TestWindowInUse::canvasKeysAfterClickingABarButton()
{
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));
    const QList<QPushButton *> buttons = canvasBarButtons(window);
    // The bar is expected to hold six buttons; a button added or removed shows here first.
    QCOMPARE(buttons.size(), 6);
    for (QPushButton *button : buttons) {
        // Each round starts with two boxes and ends with none, so every button is tried on the
        // same state.
        drawBox(canvas, {20, 20}, {120, 120});
        drawBox(canvas, {200, 50}, {300, 150});
        QCOMPARE(labelsOf(window).size(), 2);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click must leave the focus where it was, so the keys that follow reach the window
        // and not the button.
        QVERIFY2(!button->hasFocus(), qPrintable(button->text()));
        // Undo takes back the second box; Delete removes the selected first one.
        pressKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(labelsOf(window).size(), 1);
        canvas->selectAnnotation(0);
        pressKey(window, Qt::Key_Delete);
        QVERIFY2(labelsOf(window).isEmpty(), qPrintable(button->text()));
        // Space is no second click of the button.
        const bool checked = button->isChecked();
        // Space would toggle a checkable button that had the focus; an unchanged checked state
        // shows the key did not reach it.
        pressKey(window, Qt::Key_Space);
        QCOMPARE(button->isChecked(), checked);
    }
}

// Each row names the list clicked and what Delete does once that list has the focus.
void TestWindowInUse::canvasKeysAfterClickingAList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("deleteDoes");
    QTest::newRow("Label Classes") << "classes" << "deletes the selected annotation";
    QTest::newRow("Annotations") << "annotations" << "deletes the row's annotation";
    QTest::newRow("Files") << "files" << "asks to remove the file";
}

void TestWindowInUse::canvasKeysAfterClickingAList()
{
    QFETCH(QString, list);
    QFETCH(QString, deleteDoes);
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));
    drawBox(canvas, {20, 20}, {120, 120});
    drawBox(canvas, {200, 50}, {300, 150});
    drawBox(canvas, {20, 200}, {120, 280});

    // Picks the view to click from the row's name: the class list, the annotation list, or the
    // file list of the image panel.
    QAbstractItemView *clicked = list == QLatin1String("classes") ? window.annotations()->classListWidget()
        : list == QLatin1String("annotations")                    ? window.annotations()->annotationListWidget()
                                                                  : window.imageList()->listView();
    // Clicking a row gives that list the focus, as the check below makes sure, so the keys that
    // follow start from the list.
    clickRow(clicked, 0);
    QVERIFY(clicked->hasFocus());
    // Undo and redo still reach the canvas from the list: three boxes become two, then three
    // again, then two.
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).size(), 2);
    pressKey(window, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).size(), 3);
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).size(), 2);

    // The canvas selects the second of the two boxes left, the one drawn from x 200.
    canvas->selectAnnotation(1);
    // In the annotations list the current row is moved to the first box, so it differs from the
    // canvas's selection and shows which one Delete follows.
    if (list == QLatin1String("annotations"))
        clicked->setCurrentIndex(clicked->model()->index(0, 0));
    // No is queued in case a prompt comes, so a file-removal prompt is declined and both boxes
    // stay.
    prompts.answers.enqueue(int(QMessageBox::No));
    pressKey(window, Qt::Key_Delete);
    // From the file list, Delete asks once to remove the file; as the answer is No, both boxes
    // remain.
    if (deleteDoes == QLatin1String("asks to remove the file")) {
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(labelsOf(window).size(), 2);
        return;
    }
    QVERIFY(prompts.calls.isEmpty());
    QCOMPARE(labelsOf(window).size(), 1);
    // The boxes were drawn from x 20 and x 200, so x 150 tells them apart.
    const QRectF left = labelsOf(window).at(0).bbox;
    // The annotations list removes its current row (the first box), the window
    // the canvas's selection (the second).
    QCOMPARE(left.left() < 150, list == QLatin1String("classes"));
}

void TestWindowInUse::textFieldKeepsItsEditingKeys()
{
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));
    drawBox(canvas, {20, 20}, {120, 120});
    canvas->selectAnnotation(0);
    // The annotation panel's QTextEdit is the field whose editing keys are tried; one annotation
    // is selected so the field is in use.
    auto *notes = window.annotations()->findChild<QTextEdit *>();
    QVERIFY(notes);
    notes->setFocus();
    // The focus arrives through event processing, so the check is retried until it holds.
    QTRY_VERIFY(notes->hasFocus());
    // Typing "abc", then Left and Delete, removes the "c" inside the field; the annotation count
    // of one shows Delete did not reach the canvas.
    QTest::keyClicks(notes, QStringLiteral("abc"));
    QTest::keyClick(notes, Qt::Key_Left);
    QTest::keyClick(notes, Qt::Key_Delete);
    QCOMPARE(notes->toPlainText(), QStringLiteral("ab"));
    QCOMPARE(labelsOf(window).size(), 1);
    // Ctrl+Z undoes the text edit in the field, giving back "abc", and not a step of the canvas,
    // so the annotation stays.
    QTest::keyClick(notes, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(notes->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(labelsOf(window).size(), 1);
    // Escape in the field leaves the canvas's selection as it was.
    QTest::keyClick(notes, Qt::Key_Escape);
    QCOMPARE(canvas->selectedAnnotationIndex(), 0);
}

void TestWindowInUse::clickWithoutMoveIsNoEdit()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    ImageEntry *image = access.project().dataset.imageById(0);
    // Three boxes are put straight into the project, with no undo steps, so any step later would
    // come from the clicks.
    image->labels = {box({20, 20, 100, 100}), box({200, 50, 100, 100}), box({40, 180, 60, 60})};
    // The canvas is filled again from the project; that happens through event processing, so its
    // count is waited for.
    access.refreshUi();
    LabelCanvas *canvas = window.labelCanvas();
    QTRY_COMPARE(canvas->annotations().size(), 3);
    // The modified flag is cleared and the title updated, so the title read next is the one of an
    // unchanged project.
    access.modified() = false;
    access.updateTitle();
    const QString title = window.windowTitle();
    canvas->setTool(int(Tool::Select));

    // The order 1, 2, 0 makes each click change the selection, including back to the first box.
    for (const int row : {1, 2, 0}) {
        // Each click lands on the centre of a box, with no move between press and release; it must
        // select the box in the canvas and in the annotation list alike, and change nothing.
        clickAt(canvas, labelsOf(window).at(row).bbox.center());
        QCOMPARE(canvas->selectedAnnotationIndex(), row);
        QVERIFY(!window.isModified());
        QCOMPARE(window.annotations()->annotationListWidget()->currentRow(), row);
        QVERIFY(window.annotations()->annotationListWidget()->item(row)->isSelected());
    }
    // No undo step was made, and the title has no mark of a change.
    QCOMPARE(canvas->undoStack()->count(), 0);
    QCOMPARE(window.windowTitle(), title);
    // Closing asks nothing: there is nothing to save.
    QVERIFY(window.close());
    QVERIFY(prompts.calls.isEmpty());
}

void TestWindowInUse::undecodablePictureTakesNoDrawing_data()
{
    QTest::addColumn<int>("tool");
    QTest::newRow("box") << int(Tool::BBox);
    QTest::newRow("polygon") << int(Tool::Polygon);
    QTest::newRow("keypoints") << int(Tool::Keypoint);
    QTest::newRow("select") << int(Tool::Select);
}

void TestWindowInUse::undecodablePictureTakesNoDrawing()
{
    // A picture whose file cannot be decoded shows no pixels, so nothing can be
    // drawn on it: no tool adds, selects or moves anything there, and the
    // status bar says why. The picture before it is as it was.
    QFETCH(int, tool);
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("pose")));
    MainWindowTestAccess access(window);
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    // Plain text written under a .png name, so the file exists but cannot be decoded.
    QVERIFY(writeFile(broken, "this is no picture"));
    // Added as image 1, a 400 by 300 entry holding one box at (10, 10) of size 50 by 50.
    access.project().dataset.addImage(imageEntry(broken, 400, 300, {box({10, 10, 50, 50})}));
    access.refreshUi();
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));
    // A box is drawn on image 0 first, to check later that leaving it kept that box.
    drawBox(canvas, {20, 20}, {120, 120});
    QCOMPARE(labelsOf(window, 0).size(), 1);
    access.modified() = false;

    // D shows the next picture; the switch happens through events, so the displayed entry is
    // waited for.
    pressKey(window, Qt::Key_D);
    QTRY_COMPARE(canvas->displayedEntryId(), 1);
    QVERIFY(!canvas->hasPicture());
    QVERIFY(statusText(window).startsWith(QStringLiteral("Cannot open broken.png")));
    // Nothing to zoom: the zoom buttons rest, and the bar keeps no zoom of the picture before.
    for (QPushButton *button : window.zoomButtonWidgets())
        QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
    // The zoom label reads 100%, not the zoom that image 0 had.
    QCOMPARE(window.zoomLabelWidget()->text(), QStringLiteral("100%"));
    canvas->setTool(tool);
    // Every gesture is tried on the broken picture: a drag, four clicks that would place a polygon
    // or keypoints, a right click, and Return to finish a shape.
    drawBox(canvas, {20, 20}, {120, 120});
    for (const QPointF &p : {QPointF(150, 150), QPointF(200, 150), QPointF(200, 200), QPointF(20, 20)})
        clickAt(canvas, p);
    clickAt(canvas, {30, 30}, Qt::RightButton);
    pressKey(window, Qt::Key_Return);
    // The picture still holds just its box, unchanged; the clicks at (20, 20) and (30, 30) fall
    // inside that box, and still nothing is selected.
    QCOMPARE(labelsOf(window, 1).size(), 1);
    QCOMPARE(labelsOf(window, 1).at(0).bbox, QRectF(10, 10, 50, 50));
    QCOMPARE(canvas->annotations().size(), 1);
    QCOMPARE(canvas->selectedAnnotationIndex(), -1);
    QVERIFY(!canvas->isPlacing());
    QVERIFY(!window.isModified());
    QCOMPARE(statusText(window), QStringLiteral("broken.png cannot be shown: nothing can be drawn on it."));
    QCOMPARE(labelsOf(window, 0).size(), 1);
}

void TestWindowInUse::untypedProjectDrawsNothing_data()
{
    QTest::addColumn<int>("tool");
    QTest::newRow("box") << int(Tool::BBox);
    QTest::newRow("polygon") << int(Tool::Polygon);
    QTest::newRow("keypoints") << int(Tool::Keypoint);
}

void TestWindowInUse::untypedProjectDrawsNothing()
{
    // A project without a type (an old file, an import whose type was not
    // found) has classes, yet the side bar holds every tool back: the canvas
    // draws nothing either, and says what to do, as the class gate does.
    // Once the project has a type, the same press draws.
    QFETCH(int, tool);
    MainWindow window;
    QTemporaryDir dir;
    // An empty type gives a project with classes but no type.
    QVERIFY(showProject(window, dir, QString()));
    MainWindowTestAccess access(window);
    LabelCanvas *canvas = window.labelCanvas();
    // Every button of the side tool bar is disabled while the project has no type.
    for (QAbstractButton *button : window.findChild<SideToolBar *>()->findChildren<QAbstractButton *>())
        QVERIFY(!button->isEnabled());
    // The tool is set on the canvas directly, as no button of the bar can be pressed.
    canvas->setTool(tool);
    // Ok is queued for the prompt the draw brings, so the test does not stop on it.
    prompts.answers.enqueue(int(QMessageBox::Ok));
    drawBox(canvas, {20, 20}, {120, 120});
    // The draw brings exactly one prompt, titled Select Project Type, and leaves nothing on the
    // canvas or in the project.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.constLast().title, QStringLiteral("Select Project Type"));
    QVERIFY(!canvas->isPlacing());
    QVERIFY(canvas->annotations().isEmpty());
    QVERIFY(labelsOf(window, 0).isEmpty());

    // Giving the project a type lets the same draw add one box, and no second prompt is shown.
    access.project().projectType = QStringLiteral("object_detection");
    access.updateTitle();
    canvas->setTool(int(Tool::BBox));
    drawBox(canvas, {20, 20}, {120, 120});
    QCOMPARE(labelsOf(window, 0).size(), 1);
    QCOMPARE(prompts.calls.size(), 1);
}

void TestWindowInUse::unfinishedShapeDroppedIsSaid_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("said");
    // Two points are placed in the test, hence "2 point(s)" in the text.
    QTest::newRow("polygon") << int(Tool::Polygon) << "Unfinished polygon dropped (2 point(s) placed).";
    QTest::newRow("keypoints") << int(Tool::Keypoint) << "Unfinished keypoint set dropped (2 point(s) placed).";
}

void TestWindowInUse::unfinishedShapeDroppedIsSaid()
{
    // A shape being placed belongs to its picture: showing another one drops
    // it, and the status bar says so. Escape drops it as the user asked, silently.
    QFETCH(int, tool);
    QFETCH(QString, said);
    MainWindow window;
    QTemporaryDir dir;
    // The project has two pictures, so D has another one to show.
    QVERIFY(showProject(window, dir, QStringLiteral("pose"), 2));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(tool);
    clickAt(canvas, {50, 50});
    clickAt(canvas, {150, 60});
    QVERIFY(canvas->isPlacing());
    // Showing picture 1 drops the shape begun on picture 0, and nothing of it reaches picture 0's
    // labels.
    pressKey(window, Qt::Key_D);
    QTRY_COMPARE(canvas->displayedEntryId(), 1);
    QVERIFY(!canvas->isPlacing());
    QCOMPARE(statusText(window), said);
    QVERIFY(labelsOf(window, 0).isEmpty());

    // The status bar is cleared first, so an empty status text after Escape shows that Escape
    // wrote nothing.
    window.statusBar()->clearMessage();
    clickAt(canvas, {50, 50});
    clickAt(canvas, {150, 60});
    pressKey(window, Qt::Key_Escape);
    QVERIFY(!canvas->isPlacing());
    QVERIFY(statusText(window).isEmpty());
}

void TestWindowInUse::clickSegmentationReachableWithItsOwnModel_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("configured");   // stored under the tool's own key
    QTest::addColumn<QStringList>("folder");   // files of the models folder
    QTest::addColumn<QString>("said");         // status text, or the warning's first line
    QTest::addColumn<QString>("page");         // the page the dialog opens on; empty: it does not
    // A relative path that no row writes as a file, so a setting holding it points to a file that
    // is gone.
    const QString gone = QStringLiteral("gone/seg.onnx");
    const QStringList prompt = {QStringLiteral("segmentation/mobile_sam.onnx")};
    const QString clickOpen = QStringLiteral(" Click Segmentation is open.");
    const QString listedText = QStringLiteral(" The models folder's models are listed.");
    // In a segmentation project a point-prompt model alone is enough: the dialog opens on the
    // click page.
    QTest::newRow("only a point-prompt model")
        << "segmentation" << "" << prompt << "No segmentation model is configured." + clickOpen << "click";
    QTest::newRow("semantic, only a point-prompt model")
        << "semantic_segmentation" << "" << prompt << "No segmentation model is configured." + clickOpen << "click";
    // A concept model's three files alone also open the dialog on the click page.
    QTest::newRow("only a concept model")
        << "segmentation" << ""
        << QStringList{"segmentation/sam3_vision_encoder.onnx", "segmentation/sam3_decoder.onnx",
                       "segmentation/sam3_tokenizer.json"}
        << "No segmentation model is configured." + clickOpen << "click";
    QTest::newRow("configured file gone, a point-prompt model")
        << "segmentation" << gone << prompt << "The segmentation model was not found: %1" + clickOpen << "click";
    // With a segmentation model in the folder, the dialog opens on the auto page, and the status
    // says the folder's models are listed.
    QTest::newRow("a segmentation model in the folder")
        << "segmentation" << "" << QStringList{"segmentation/yolov8n-seg.onnx", "segmentation/mobile_sam.onnx"}
        << "No segmentation model is configured." + listedText << "auto";
    QTest::newRow("detection, a model in the folder")
        << "object_detection" << gone << QStringList{"detection/yolov8n.onnx"}
        << "The detection model was not found: %1" + listedText << "auto";
    // With nothing in the folder, a warning names the configured path as not found and no dialog
    // opens.
    QTest::newRow("configured file gone, nothing else")
        << "segmentation" << gone << QStringList() << "The segmentation model was not found: %1" << "";
    QTest::newRow("nothing at all") << "segmentation" << "" << QStringList() << "No segmentation model is configured."
                                    << "";
    // A point-prompt model does not serve a detection project, so this row warns instead of
    // opening.
    QTest::newRow("detection, only a point-prompt model")
        << "object_detection" << gone << prompt << "The detection model was not found: %1" << "";
}

void TestWindowInUse::clickSegmentationReachableWithItsOwnModel()
{
    // The AI tool of a detection or segmentation project opens its dialog when
    // any page of it has a model: from Settings, from the models folder, or,
    // in a segmentation project, a click or concept segmentation model, on
    // whose page it then opens. A configured model file that is gone is named
    // as not found, not as never configured.
    QFETCH(QString, type);
    QFETCH(QString, configured);
    QFETCH(QStringList, folder);
    QFETCH(QString, said);
    QFETCH(QString, page);
    QTemporaryDir models;
    // The models folder setting is written under the organization and application names given
    // here, pointing at the temporary folder.
    QSettings product(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
    product.setValue(QStringLiteral("modelsDir"), models.path());
    // A detection project reads its model from models/detection; any other type used here reads
    // models/segmentation.
    const QString key = type == QLatin1String("object_detection") ? QStringLiteral("models/detection")
                                                                   : QStringLiteral("models/segmentation");
    // All three model keys are removed first, so no setting left by another test changes the
    // outcome.
    for (const char *name : {"models/detection", "models/segmentation", "models/sam"})
        QSettings().remove(QLatin1String(name));
    // The configured path lies in the models folder, but its file is only written if the row's
    // folder list holds it; in the rows here it does not.
    const QString configuredPath = configured.isEmpty() ? QString() : models.filePath(configured);
    if (!configuredPath.isEmpty())
        QSettings().setValue(key, configuredPath);
    // Placeholder files are written with their subfolders; their content is no model, and the rows
    // turn only on which files are present.
    for (const QString &file : folder) {
        QVERIFY(QDir().mkpath(QFileInfo(models.filePath(file)).absolutePath()));
        QVERIFY(writeFile(models.filePath(file), "no model"));
    }
    // The scope guard removes the settings written here even when a QVERIFY or QCOMPARE returns
    // early.
    const auto cleanUp = qScopeGuard([] {
        QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark")).remove(QStringLiteral("modelsDir"));
        for (const char *name : {"models/detection", "models/segmentation", "models/sam"})
            QSettings().remove(QLatin1String(name));
    });

    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, type));
    window.onAiToolSelected();
    // The expected text is filled with the configured path in native separators; with backslashes
    // as separators, gone/seg.onnx ends in gone\seg.onnx.
    const QString text = said.contains(QLatin1String("%1")) ? said.arg(QDir::toNativeSeparators(configuredPath)) : said;
    AiAutoLabelDialog *dialog = window.autoLabelDialog();
    // The dialog is shown exactly when the row names a page; then no prompt may have been shown.
    QCOMPARE(dialog->isVisible(), !page.isEmpty());
    if (!page.isEmpty()) {
        QVERIFY(prompts.calls.isEmpty());
        auto *tabs = dialog->findChild<QTabWidget *>();
        QWidget *click = window.segmentationDialog();
        // The click page is the segmentation dialog in the tab widget: it is the current tab and
        // visible only for the rows that name "click".
        QCOMPARE(tabs->currentWidget() == click, page == QLatin1String("click"));
        QCOMPARE(click->isVisible(), page == QLatin1String("click"));
        // The model list shows, so that a model of the folder can be chosen.
        QVERIFY(!dialog->isSimpleMode());
        QCOMPARE(statusText(window), text);
    } else {
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Model Not Found"));
        // Only the warning's first line is compared, as the row's text gives just that line.
        QCOMPARE(prompts.calls.at(0).text.section(QLatin1Char('\n'), 0, 0), text);
    }
    // Either way the side bar falls back to the Select tool.
    QCOMPARE(window.sideToolBarWidget()->tool(), int(Tool::Select));
    // A model still opening goes with the window.
    QTRY_VERIFY(!window.isModelLoading());
}

void TestWindowInUse::deleteDuringADragIsAStepOfItsOwn()
{
    MainWindow window;
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection")));
    LabelCanvas *canvas = window.labelCanvas();
    canvas->setTool(int(Tool::BBox));
    drawBox(canvas, {20, 20}, {120, 120});
    const QRectF start = labelsOf(window).at(0).bbox;
    canvas->setTool(int(Tool::Select));

    // Image coordinates are mapped to the canvas widget; (70, 70) is inside the box drawn from
    // (20, 20) to (120, 120), so the press grabs it.
    const QPointF from = canvas->toScreen({70, 70});
    const QPointF to = canvas->toScreen({170, 120});
    // A press and two moves with the left button held and no release: the drag is still going on
    // when Delete is pressed.
    sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, canvas->mapToGlobal(from));
    sendMouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, canvas->mapToGlobal(to));
    sendMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, canvas->mapToGlobal(to));
    // The canvas already shows the box moved while the drag is open.
    const QRectF moved = canvas->annotations().at(0).bbox;
    QVERIFY(moved != start);
    pressKey(window, Qt::Key_Delete);
    // The release comes after the box was deleted, and must not bring it back.
    sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, canvas->mapToGlobal(to));
    QVERIFY(labelsOf(window).isEmpty());

    // The first undo brings back the box where the drag left it, and the second puts it back at
    // its start: the move and the delete are two steps.
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).size(), 1);
    QCOMPARE(labelsOf(window).at(0).bbox, moved);
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).at(0).bbox, start);
}

void TestWindowInUse::noProjectStateIsOneState()
{
    // A window that never had a project and one whose project was closed look
    // and act the same: nothing can be added, the canvas bar names nothing.
    const auto state = [](MainWindow &window) {
        // Turns a widget's enabled state into text such as "import on", so a whole state can be
        // compared as one list.
        const auto onOff = [](const QWidget *w, const char *name) {
            return QLatin1String(name) + (w->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        };
        return QStringList{
            onOff(window.toolBarWidget()->button(ToolBar::ImportImages), "import"),
            onOff(window.imageList()->addButton(), "files +"),
            onOff(window.annotations()->addButton(), "class +"),
            QStringLiteral("name ") + window.mediaNameLabelWidget()->text(),
            QStringLiteral("position ") + window.positionLabelWidget()->text(),
            QStringLiteral("zoom ") + window.zoomLabelWidget()->text(),
            QString::number(window.annotations()->classListWidget()->count()) + QStringLiteral(" classes"),
            onOff(window.zoomButtonWidgets().constFirst(), "zoom buttons"),
        };
    };
    // No button of the canvas bar's zoom is there to press without a picture,
    // and neither the keys nor the wheel give the empty canvas a zoom.
    const auto zoomAtEveryInput = [](MainWindow &window) {
        // An enabled zoom button is returned as the failure; the disabled ones are still clicked,
        // and must not change the zoom.
        for (QPushButton *button : window.zoomButtonWidgets()) {
            if (button->isEnabled())
                return button->text() + QStringLiteral(" enabled");
            button->click();
        }
        LabelCanvas *canvas = window.labelCanvas();
        // zoomIn and zoomOut are called directly, as the zoom keys would call them.
        canvas->zoomIn();
        canvas->zoomOut();
        const QPointF middle(canvas->width() / 2.0, canvas->height() / 2.0);
        // An angle delta of 120 is one notch of a mouse wheel.
        QWheelEvent wheel(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        return QStringLiteral("zoom ") + window.zoomLabelWidget()->text();
    };
    MainWindow fresh;
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    // With no project the name and position labels are empty, the zoom label reads 100%, there are
    // no classes and every add and zoom button is off.
    const QStringList none{"import off", "files + off", "class + off", "name ", "position ", "zoom 100%",
                           "0 classes", "zoom buttons off"};
    QCOMPARE(state(fresh), none);
    QCOMPARE(zoomAtEveryInput(fresh), QStringLiteral("zoom 100%"));
    // The Files "+" cannot start a project behind the user's back.
    emit fresh.imageList()->addImagesRequested();
    QVERIFY(prompts.calls.isEmpty());
    QVERIFY(!fresh.isModified());

    MainWindow window;
    QTemporaryDir dir;
    // A project with three pictures, zoomed in once, so the zoom label differs from 100% before
    // the project is closed and its reset is seen.
    QVERIFY(showProject(window, dir, QStringLiteral("object_detection"), 3));
    window.labelCanvas()->zoomIn();
    // Only the first three entries are compared here, as the labels of an open project vary.
    QCOMPARE(state(window).mid(0, 3), (QStringList{"import on", "files + on", "class + on"}));
    for (QPushButton *button : window.zoomButtonWidgets())
        QVERIFY2(button->isEnabled(), qPrintable(button->text()));
    QVERIFY(!window.mediaNameLabelWidget()->text().isEmpty());
    QVERIFY(window.zoomLabelWidget()->text() != QStringLiteral("100%"));
    // Closing the project must bring the window to the same state as a fresh one, entry for entry.
    window.toolBarWidget()->button(ToolBar::CloseProject)->click();
    QCOMPARE(state(window), none);
    QCOMPARE(zoomAtEveryInput(window), QStringLiteral("zoom 100%"));
    QVERIFY(!window.labelCanvas()->displayedEntryId());
}

void TestWindowInUse::classificationRelabelIsOneUndoStep()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QTemporaryDir dir;
    QVERIFY(showProject(window, dir, QStringLiteral("classification")));
    // Adds the class dog with a default QColor.
    access.project().dataset.addClass(QStringLiteral("dog"), QColor());
    // A 50-vertex outline drawn before the project became a classification one.
    Annotation outline;
    outline.className = QStringLiteral("cat");
    outline.kind = Polygon;
    // The angle steps by 0.1256, so 50 points turn about 6.28 radians, once round a circle of
    // radius 80 centred on (200, 150).
    for (int i = 0; i < 50; ++i)
        outline.points << QPointF(200 + 80 * std::cos(i * 0.1256), 150 + 80 * std::sin(i * 0.1256));
    // The box is the outline's bounding box, about 120 to 280 across and 70 to 230 down.
    outline.bbox = QPolygonF(outline.points).boundingRect();
    access.project().dataset.imageById(0)->labels = {outline};
    access.refreshUi();
    QTRY_COMPARE(window.labelCanvas()->annotations().size(), 1);
    access.modified() = false;

    QListWidget *classes = window.annotations()->classListWidget();
    const auto rowOf = [classes](const QString &name) {
        return classes->row(classes->findItems(name, Qt::MatchExactly).value(0));
    };
    // Clicking dog adds a whole-picture tag, 400 by 300, ahead of the outline, which stays
    // untouched; that is one undo step.
    clickRow(classes, rowOf(QStringLiteral("dog")));
    QCOMPARE(labelsOf(window).size(), 2);
    QCOMPARE(labelsOf(window).at(0).className, QStringLiteral("dog"));
    QCOMPARE(labelsOf(window).at(0).bbox, QRectF(0, 0, 400, 300));
    QCOMPARE(labelsOf(window).at(1), outline);
    QVERIFY(window.isModified());
    QVERIFY(window.undoMenuAction()->isEnabled());
    QCOMPARE(window.labelCanvas()->undoStack()->count(), 1);

    // The same class again is no step; another class replaces the tag only.
    clickRow(classes, rowOf(QStringLiteral("dog")));
    QCOMPARE(window.labelCanvas()->undoStack()->count(), 1);
    clickRow(classes, rowOf(QStringLiteral("cat")));
    QCOMPARE(labelsOf(window).size(), 2);
    QCOMPARE(labelsOf(window).at(0).className, QStringLiteral("cat"));
    QCOMPARE(labelsOf(window).at(1), outline);

    // The first undo brings back dog, the second removes the tag, leaving the outline alone, and
    // no prompt was shown.
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window).at(0).className, QStringLiteral("dog"));
    pressKey(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(labelsOf(window), QList<Annotation>{outline});
    QVERIFY(prompts.calls.isEmpty());
}

void TestWindowInUse::typeChangeBringsTheKeypointsOfTheType_data()
{
    QTest::addColumn<QStringList>("namesBefore");
    QTest::addColumn<QString>("newType");
    QTest::addColumn<QStringList>("namesAfter");
    // The helpers give the keypoint name lists of the body, hand and face templates the rows
    // compare with.
    const QStringList body = coco17KeypointNames();
    const QStringList hand = hand21KeypointNames();
    const QStringList face = face5KeypointNames();
    QTest::newRow("pose to face") << body << "face" << face;
    QTest::newRow("hand pose to face") << hand << "face" << face;
    QTest::newRow("face to pose") << face << "pose" << body;
    QTest::newRow("detection to pose") << QStringList() << "pose" << body;
    // A hand schema stays when the project turns to pose, and a detection type keeps whatever
    // schema there was.
    QTest::newRow("hand pose keeps its hand") << hand << "pose" << hand;
    QTest::newRow("pose to detection keeps the schema") << body << "object_detection" << body;
}

void TestWindowInUse::typeChangeBringsTheKeypointsOfTheType()
{
    QFETCH(QStringList, namesBefore);
    QFETCH(QString, newType);
    QFETCH(QStringList, namesAfter);
    MainWindow window;
    MainWindowTestAccess access(window);
    KeypointSchema schema;
    schema.objectClass = QStringLiteral("person");
    schema.keypointNames = namesBefore;
    // An empty list sets no schema at all, as in a project with no keypoints.
    if (!namesBefore.isEmpty())
        access.project().dataset.setKeypointSchema(schema);
    access.refreshUi();
    // The type is set first, then the template of that type is applied to the project.
    access.project().projectType = newType;
    access.applyKeypointTemplateOf(newType);
    QCOMPARE(access.project().dataset.keypointSchema.keypointNames, namesAfter);
    // The canvas places the new type's points.
    QCOMPARE(window.labelCanvas()->placedKeypointSchema().keypointNames, namesAfter);
    // Turning to face also gives the project a colour for the class face.
    if (newType == QLatin1String("face"))
        QVERIFY(access.project().dataset.classColors.contains(QStringLiteral("face")));
}

void TestWindowInUse::settingsLoadAModelOnlyForANewPath()
{
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("other.onnx"));
    QVERIFY(writeFile(model, "not a model"));
    // Settings name a detection model file that was never written, so it is missing from the
    // start.
    QSettings().setValue(QStringLiteral("models/detection"), dir.filePath(QStringLiteral("gone.onnx")));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy counts the model loads the dialog announces.
    QSignalSpy loads(window.autoLabelDialog(), &AiAutoLabelDialog::modelSelected);

    // The handler is set before the click, since the click opens the modal dialog and runs in it;
    // the handler edits the dialog, then accepts it. Any other modal is passed over.
    const auto runSettings = [&](const std::function<void(SettingsDialog *)> &edit) {
        onNextModal([edit](QWidget *modal) {
            auto *settings = qobject_cast<SettingsDialog *>(modal);
            if (!settings)
                return;
            edit(settings);
            settings->onAccept();
        });
        window.toolBarWidget()->button(ToolBar::Settings)->click();
    };
    bool markedMissing = false;
    // Only the theme changes: nothing loads, not even the missing file.
    runSettings([&](SettingsDialog *settings) {
        // Read while the dialog is open: the missing file is marked, and the mark is visible.
        markedMissing = settings->isModelMissing(QStringLiteral("models/detection"))
            && settings->missingMark(QStringLiteral("models/detection"))->isVisible();
        // The theme is picked by its item data, not by its row, so the order of the themes does
        // not matter.
        settings->themeBox()->setCurrentIndex(settings->themeBox()->findData(int(Theme::Dark)));
    });
    QVERIFY(markedMissing);
    QCOMPARE(window.currentTheme(), Theme::Dark);
    // A change of theme loads no model, not even to report the missing file.
    QCOMPARE(loads.count(), 0);

    // A new path to a file that is there loads it, once.
    runSettings([&](SettingsDialog *settings) {
        // A path to a file that exists clears the missing mark and loads that file once, with its
        // path as the signal's first argument.
        settings->modelEdit(QStringLiteral("models/detection"))->setText(model);
        markedMissing = settings->missingMark(QStringLiteral("models/detection"))->isVisible();
    });
    QVERIFY(!markedMissing);
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.at(0).at(0).toString(), model);
    // Accepting Settings with no change loads nothing, so the count stays at one.
    runSettings([](SettingsDialog *) {});
    QCOMPARE(loads.count(), 1);
    // The keys this test wrote are removed, so later tests start without them.
    QSettings().remove(QStringLiteral("models/detection"));
    QSettings().remove(QStringLiteral("ui/theme"));
}

// A picture read that hangs when the window goes is left behind, as every
// worker of the program is: the window does not wait for it long, and the end
// of the program knows not to run its static destructors under it.
void TestWindowInUse::hungPictureReadIsLeftWhenTheWindowGoes()
{
    // With a thread already left behind, the check after the window goes would prove nothing.
    QVERIFY2(!LeftBehindThreads::any(), "an earlier test left a thread behind");
    auto picture = std::make_shared<HungPicture>(pngBytes(60, 40));
    // Held in a unique_ptr, so the window can be destroyed at the chosen moment.
    auto window = std::make_unique<MainWindow>();
    MainWindowTestAccess access(*window);
    ImageEntry entry = imageEntry(QStringLiteral("hung.png"), 60, 40);
    // The entry's bytes come from the hung picture, so decoding it for the canvas hangs.
    entry.storedBytes = picture;
    access.project().dataset.addImage(entry);
    access.project().projectType = QStringLiteral("object_detection");
    access.refreshUi(); // the decode of image 0 starts, and hangs
    // Waits until the hung read has begun before the window goes.
    QVERIFY(picture->reading.tryAcquire(1, QmTest::patienceMs));

    QElapsedTimer clock;
    clock.start();
    // The window goes while the read hangs; it must take under 5000 ms, although the read would
    // hang for up to 60 seconds.
    window.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The hung thread is recorded as left behind.
    QVERIFY(LeftBehindThreads::any());

    // The read ends later, with no window to answer to.
    picture->go.release();
    QVERIFY(picture->readerEnded->tryAcquire(1, QmTest::patienceMs));
}

QM_TEST_MAIN(TestWindowInUse)
#include "tst_windowinuse.moc"

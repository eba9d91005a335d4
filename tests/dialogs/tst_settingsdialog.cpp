// The settings dialog, the stores it writes, the model-path rules, and the
// settings command of the main window.

#include "../app/AppTestSupport.h"
#include "QmTest.h"
#include "ScriptedPrompts.h"

#include "app/MainWindow.h"
#include "chrome/Theme.h"
#include "chrome/ToolBar.h"
#include "dialogs/SettingsDialog.h"
#include "model/SettingsStores.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace Quillmark;

namespace {

// Checks the settings dialog from three sides: the widget itself, driven by clicking its buttons
// and typing into its rows; the static path rules that it and SettingsStores share, fed with
// folder trees made on disk; and the main window's settings command, answered through
// AppTest::onNextModal. Before each test, init empties the default store and the two other
// Quillmark stores, so every test starts from a fresh installation. initTestCase names the
// program, which fixes the default store, and builds a nine-deep chain of folders whose innermost
// folder plays the program folder for the path searches. File choosers are answered by
// ScriptedPrompts, so no test waits on a real dialog.
const QStringList modelKeys = {"models/body", "models/detection", "models/face",
                               "models/hand", "models/sam",       "models/segmentation"};
// defaultPaths[i] is the path that a fresh row for modelKeys[i] shows and that OK stores. The sam
// row's default does not repeat the last word of its key, so the two lists are matched by index,
// never by name.
const QStringList defaultPaths = {"models/body.onnx",
                                  "models/detection.onnx",
                                  "models/face.onnx",
                                  "models/hand.onnx",
                                  "models/segmentation_mobile_sam.onnx",
                                  "models/segmentation.onnx"};

// Empties the default store (named by initTestCase) and both other stores, which the dialog must
// leave alone. storesKeptApart counts their keys, so each must start empty. init calls this before
// every test function and every data row.
void clearStores()
{
    QSettings().clear();
    QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark")).clear();
    QSettings(QStringLiteral("Lumbra"), QStringLiteral("Quillmark")).clear();
}

// Returns a standard button of the first QDialogButtonBox in the dialog. The dialog must hold one,
// because the result is used without a check. A click through it takes the same path as a user's
// click on OK or Cancel.
QPushButton *dialogButton(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox *>()->button(which);
}

// The "Browse…" or "×" button of the row that holds `edit`.
QPushButton *rowButton(QLineEdit *edit, const QString &text)
{
    // findChildren searches the whole subtree under the edit's parent. This relies on each row's
    // buttons sharing a parent with their edit, and on no other row's buttons living there. The
    // first button whose text matches wins; nullptr comes back when none does.
    for (QPushButton *button : edit->parentWidget()->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Makes the folders leading to `path` and writes four bytes. The path rules only ask whether a
// file exists, so the contents do not matter. Returns false if the file cannot be opened or the
// write falls short.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("onnx") == 4;
}

// Maps the centre of `widget` into the coordinates of `top` and moves it `dx` pixels sideways. It
// then scales by the image's device pixel ratio, since a grab holds device pixels: with a ratio of
// 2, a centre at (100, 40) is read at pixel (200, 80).
QColor pixelAtCentreOf(const QImage &image, const QWidget *widget, const QWidget *top, int dx = 0)
{
    const QPoint p = widget->mapTo(top, widget->rect().center()) + QPoint(dx, 0);
    return image.pixelColor(p * image.devicePixelRatio());
}

} // namespace

// The test object run by QM_TEST_MAIN. Each slot ending in _data feeds its test the rows named by
// newRow, and init clears the stores before each function and each row.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearStores(); }

    void freshStoreShowsDefaultsAndOkStoresThem();
    void clearedRowRemovesItsKeyAndShowsTheDefaultAgain();
    void cancelKeepsNothing();
    void missingStoredFileShowsDefaultButIsKept();
    void storedTheme_data();
    void storedTheme();
    void okEmitsTheChosenTheme();
    void browseStoresInsidePathsRelative();
    void storedPathFor_data();
    void storedPathFor();
    void resolveModelPathFrom_data();
    void resolveModelPathFrom();
    void resolveModelPathReadsTheDefaultStore();
    void modelPathFoundWhereModelsAreListed_data();
    void modelPathFoundWhereModelsAreListed();
    void storesKeptApart();
    void layoutUnderTheStyleSheet();
    void missingModelFilesAreMarked();
    void onlyChosenModelsAreMarkedMissing();
    void mainWindowOpensItAndAppliesTheTheme();

private:
    // Root of the file fixtures, made once and kept for the whole run. Files that one test or data
    // row writes here are still there for later ones, which is why the resolve tests check for a
    // file before creating it.
    QTemporaryDir tree;
    // Innermost folder (d9) of the chain built by initTestCase. It is passed as the program folder
    // to resolveModelPathFrom.
    QString appDir;
};

// QtTest runs this once, before the first init, so the stores that init clears are the ones named
// here. The default store's organisation differs from Quillmark/Quillmark and Lumbra/Quillmark,
// which keeps the three stores in separate files.
void TestSettingsDialog::initTestCase()
{
    // The program's identity, as main sets it: the default store is Brightwell/Quillmark.
    QCoreApplication::setOrganizationName(QStringLiteral("Brightwell"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmark"));

    // root/d1/d2/.../d9: d9 plays the program folder, d2 is the eighth folder
    // searched and d1 the ninth.
    QVERIFY(tree.isValid());
    QString dir = tree.path();
    for (int i = 1; i <= 9; ++i)
        dir += QStringLiteral("/d%1").arg(i);
    // mkpath makes all nine nested folders in one call, e.g. <root>/d1/d2/…/d9.
    QVERIFY(QDir().mkpath(dir));
    appDir = dir;
}

// With every store empty, each row shows its default path and the theme box shows Light. OK then
// writes all six defaults and theme 0, and themeChanged fires once even though the theme did not
// change.
void TestSettingsDialog::freshStoreShowsDefaultsAndOkStoresThem()
{
    SettingsDialog dialog;
    QSignalSpy themes(&dialog, &SettingsDialog::themeChanged);
    for (int i = 0; i < modelKeys.size(); ++i) {
        QLineEdit *edit = dialog.modelEdit(modelKeys.at(i));
        QVERIFY(edit);
        QCOMPARE(edit->text(), defaultPaths.at(i));
        // The placeholder is set on every row from the start, though it only shows once a row is
        // emptied.
        QCOMPARE(edit->placeholderText(), QStringLiteral("(not set — click Browse…)"));
    }
    QCOMPARE(dialog.themeBox()->currentText(), QStringLiteral("Light"));

    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QSettings settings;
    for (int i = 0; i < modelKeys.size(); ++i)
        QCOMPARE(settings.value(modelKeys.at(i)).toString(), defaultPaths.at(i));
    QCOMPARE(settings.value(QStringLiteral("ui/theme")).toInt(), 0);
    QCOMPARE(themes.size(), 1);
}

// A stored absolute path whose file exists and a stored relative path whose file does not are both
// shown as stored. Emptying a row, by × or with blanks only, makes OK remove its key instead of
// storing an empty value. Rows left alone still receive their defaults.
void TestSettingsDialog::clearedRowRemovesItsKeyAndShowsTheDefaultAgain()
{
    const QString stored = tree.filePath(QStringLiteral("face-own.onnx"));
    QVERIFY(touch(stored));
    QSettings().setValue(QStringLiteral("models/face"), stored);
    QSettings().setValue(QStringLiteral("models/hand"), QStringLiteral("elsewhere/hand.onnx"));

    SettingsDialog dialog;
    QLineEdit *face = dialog.modelEdit(QStringLiteral("models/face"));
    QCOMPARE(face->text(), stored);
    QCOMPARE(dialog.modelEdit(QStringLiteral("models/hand"))->text(), QStringLiteral("elsewhere/hand.onnx"));

    rowButton(face, QStringLiteral("×"))->click();
    QVERIFY(face->text().isEmpty());
    // A row of blanks counts as cleared too.
    dialog.modelEdit(QStringLiteral("models/hand"))->setText(QStringLiteral("   "));
    dialogButton(dialog, QDialogButtonBox::Ok)->click();

    QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("models/face")));
    QVERIFY(!settings.contains(QStringLiteral("models/hand")));
    QCOMPARE(settings.value(QStringLiteral("models/body")).toString(), QStringLiteral("models/body.onnx"));

    // With the key gone, reloading shows the face default again rather than an empty row.
    dialog.loadSettings();
    QCOMPARE(face->text(), QStringLiteral("models/face.onnx"));
}

// Cancel stores nothing: the one key set beforehand stays the only key, so no defaults and no
// theme are written, and no themeChanged fires.
void TestSettingsDialog::cancelKeepsNothing()
{
    QSettings().setValue(QStringLiteral("models/sam"), QStringLiteral("mine/sam.onnx"));
    SettingsDialog dialog;
    QSignalSpy themes(&dialog, &SettingsDialog::themeChanged);
    dialog.modelEdit(QStringLiteral("models/sam"))->setText(QStringLiteral("typed/other.onnx"));
    dialog.themeBox()->setCurrentIndex(1);
    dialogButton(dialog, QDialogButtonBox::Cancel)->click();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(themes.size(), 0);
    QSettings settings;
    QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("models/sam")});
    QCOMPARE(settings.value(QStringLiteral("models/sam")).toString(), QStringLiteral("mine/sam.onnx"));

    // loadSettings puts the stored values back, dropping both the typed path and the theme picked
    // before Cancel.
    dialog.loadSettings();
    QCOMPARE(dialog.modelEdit(QStringLiteral("models/sam"))->text(), QStringLiteral("mine/sam.onnx"));
    QCOMPARE(dialog.themeBox()->currentIndex(), 0);
}

// An absolute stored path with no file is shown as the default. Yet OK keeps the stored value for
// a row the user did not edit, while an edited row stores its new text.
void TestSettingsDialog::missingStoredFileShowsDefaultButIsKept()
{
    // A model on a drive that is not mounted right now.
    const QString unmounted = tree.filePath(QStringLiteral("unmounted/drive/detector.onnx"));
    QSettings().setValue(QStringLiteral("models/detection"), unmounted);
    QSettings().setValue(QStringLiteral("models/body"), unmounted);

    SettingsDialog dialog;
    QCOMPARE(dialog.modelEdit(QStringLiteral("models/detection"))->text(), QStringLiteral("models/detection.onnx"));
    dialog.themeBox()->setCurrentIndex(1);
    dialog.modelEdit(QStringLiteral("models/body"))->setText(QStringLiteral("models/body-new.onnx"));
    dialogButton(dialog, QDialogButtonBox::Ok)->click();

    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("models/detection")).toString(), unmounted);
    QCOMPARE(settings.value(QStringLiteral("models/body")).toString(), QStringLiteral("models/body-new.onnx"));
    QCOMPARE(settings.value(QStringLiteral("ui/theme")).toInt(), 1);
    // The untouched rows of a fresh store still take their defaults.
    QCOMPARE(settings.value(QStringLiteral("models/face")).toString(), QStringLiteral("models/face.onnx"));

    // Once the drive is back, the stored path is shown and resolved again.
    QVERIFY(touch(unmounted));
    // loadSettings checks the file again, so the same stored path now shows. resolveModelPath
    // returns it because an absolute path that exists is used as it is.
    dialog.loadSettings();
    QCOMPARE(dialog.modelEdit(QStringLiteral("models/detection"))->text(), unmounted);
    QCOMPARE(SettingsDialog::resolveModelPath(QStringLiteral("models/detection")), unmounted);
}

// Only 0 (Light) and 1 (Dark) are accepted as stored values. Any other number, negative or too
// large, and any text fall back to Light. The unset row relies on init having emptied the store.
void TestSettingsDialog::storedTheme_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("mode");
    QTest::newRow("unset") << QVariant() << 0;
    QTest::newRow("light") << QVariant(0) << 0;
    QTest::newRow("dark") << QVariant(1) << 1;
    QTest::newRow("out of range") << QVariant(7) << 0;
    QTest::newRow("negative") << QVariant(-1) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << 0;
}

// savedTheme and the theme box of a newly made dialog must agree for each stored value.
// currentData holds the mode number and currentText its name.
void TestSettingsDialog::storedTheme()
{
    QFETCH(QVariant, stored);
    QFETCH(int, mode);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("ui/theme"), stored);
    QCOMPARE(int(SettingsDialog::savedTheme()), mode);
    SettingsDialog dialog;
    QCOMPARE(dialog.themeBox()->currentData().toInt(), mode);
    QCOMPARE(dialog.themeBox()->currentText(), mode == 1 ? QStringLiteral("Dark") : QStringLiteral("Light"));
}

// Picking Dark in the box emits nothing by itself. Only OK emits themeChanged, carrying
// Theme::Dark, and stores it so that savedTheme reads it back.
void TestSettingsDialog::okEmitsTheChosenTheme()
{
    SettingsDialog dialog;
    QSignalSpy themes(&dialog, &SettingsDialog::themeChanged);
    dialog.themeBox()->setCurrentIndex(dialog.themeBox()->findText(QStringLiteral("Dark")));
    QCOMPARE(themes.size(), 0);
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(themes.size(), 1);
    QCOMPARE(themes.at(0).at(0).value<Theme::Mode>(), Theme::Dark);
    QCOMPARE(SettingsDialog::savedTheme(), Theme::Dark);
}

// A chosen file below the program folder is stored relative to it; one outside is stored as
// chosen. Each Browse… asks ScriptedPrompts, whose answers are used in order, with an empty
// QVariant standing for a cancelled chooser.
void TestSettingsDialog::browseStoresInsidePathsRelative()
{
    // A model inside the program folder (here: the test program's folder).
    QTemporaryDir inside(QCoreApplication::applicationDirPath() + QStringLiteral("/settings-XXXXXX"));
    QVERIFY(inside.isValid());
    const QString insideModel = inside.filePath(QStringLiteral("models/det.onnx"));
    QVERIFY(touch(insideModel));
    // QTemporaryDir fills in the XXXXXX, so for a folder <program>/settings-ab12cd the expected
    // row text is settings-ab12cd/models/det.onnx.
    const QString relative = QFileInfo(inside.path()).fileName() + QStringLiteral("/models/det.onnx");
    const QString outsideModel = tree.filePath(QStringLiteral("outside/seg.onnx"));
    QVERIFY(touch(outsideModel));

    QmTest::ScriptedPrompts prompts;
    QmTest::PromptsOverride use(&prompts);
    // Three answers for three Browse… clicks: detection once, then segmentation twice.
    prompts.answers << insideModel << outsideModel << QVariant();

    SettingsDialog dialog;
    QLineEdit *detection = dialog.modelEdit(QStringLiteral("models/detection"));
    rowButton(detection, QStringLiteral("Browse…"))->click();
    QCOMPARE(detection->text(), relative);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.at(0).kind, QStringLiteral("open"));
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("Select Model"));
    QCOMPARE(prompts.calls.at(0).extra, QStringLiteral("ONNX model (*.onnx)"));
    // The chooser starts where the row's relative default resolves, not in the working folder.
    QCOMPARE(prompts.calls.at(0).text,
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/models/detection.onnx")));

    QLineEdit *segmentation = dialog.modelEdit(QStringLiteral("models/segmentation"));
    rowButton(segmentation, QStringLiteral("Browse…"))->click();
    QCOMPARE(segmentation->text(), outsideModel);

    // A cancelled chooser leaves the row alone; the next one starts at the row's file.
    rowButton(segmentation, QStringLiteral("Browse…"))->click();
    QCOMPARE(segmentation->text(), outsideModel);
    // calls.at(2) is the third, cancelled chooser. It starts at the absolute path that the second
    // chooser put in the row.
    QCOMPARE(prompts.calls.at(2).text, outsideModel);

    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(QSettings().value(QStringLiteral("models/detection")).toString(), relative);
    // The relative value stored for detection resolves back to the absolute file that was chosen.
    QCOMPARE(SettingsDialog::resolveModelPath(QStringLiteral("models/detection")), insideModel);
}

// storedPathFor(chosen, programFolder) is tested with the program folder at <root>/app. A file at
// or below it becomes relative to it; anything else keeps the chosen path. The app2 row shows the
// test works on whole folder names, not on a string prefix, and the folder itself is never made
// relative.
void TestSettingsDialog::storedPathFor_data()
{
    QTest::addColumn<QString>("chosen");   // relative to the tree's root
    QTest::addColumn<QString>("expected"); // "=" keeps the chosen path
    QTest::newRow("in the program folder") << "app/det.onnx"
                                           << "det.onnx";
    QTest::newRow("below it") << "app/models/pose/body.onnx"
                              << "models/pose/body.onnx";
    QTest::newRow("outside") << "other/det.onnx"
                             << "=";
    QTest::newRow("sibling sharing the prefix") << "app2/det.onnx"
                                                << "=";
    // On a case-sensitive file system "App" is another folder: a relative path
    // would lead to app/det.onnx, which is not the chosen file.
    QTest::newRow("other case") << "App/det.onnx"
                                << "=";
    QTest::newRow("the program folder itself") << "app"
                                               << "=";
}

// Each row gets its own temporary root holding all five files, so every chosen path exists when
// storedPathFor sees it.
void TestSettingsDialog::storedPathFor()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const char *file :
         {"app/det.onnx", "app/models/pose/body.onnx", "other/det.onnx", "app2/det.onnx", "App/det.onnx"})
        QVERIFY(touch(root.filePath(QLatin1String(file))));
    const QString chosenPath = root.filePath(chosen);
    const QString result = SettingsDialog::storedPathFor(chosenPath, root.filePath(QStringLiteral("app")));
    // For "=" rows the expected value is the absolute chosen path, e.g. <root>/other/det.onnx.
    QCOMPARE(result, expected == QLatin1String("=") ? chosenPath : expected);
}

// These rows trace the rules, with d9 as the program folder. An empty value gives an empty result.
// A relative value is looked for in d9 and then in each folder above it up to d2, eight in all,
// and the nearest copy wins: models/up2.onnx misses d9 and d8 and is found in d7. A relative value
// found nowhere is joined to d9 even though no file is there. An absolute path that exists is
// kept. One that does not has its file name looked for in d9's models folder, and is otherwise
// kept as given.
void TestSettingsDialog::resolveModelPathFrom_data()
{
    QTest::addColumn<QString>("value");    // "<root>" stands for the tree's root folder
    QTest::addColumn<QString>("expected"); // relative to the root; empty for an empty result
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("in the program folder") << "models/here.onnx"
                                           << "d1/d2/d3/d4/d5/d6/d7/d8/d9/models/here.onnx";
    QTest::newRow("two folders up") << "models/up2.onnx"
                                    << "d1/d2/d3/d4/d5/d6/d7/models/up2.onnx";
    QTest::newRow("the nearest copy wins") << "both.onnx"
                                           << "d1/d2/d3/d4/d5/d6/d7/d8/d9/both.onnx";
    QTest::newRow("eighth folder searched") << "eighth.onnx"
                                            << "d1/d2/eighth.onnx";
    QTest::newRow("ninth folder is not searched") << "ninth.onnx"
                                                  << "d1/d2/d3/d4/d5/d6/d7/d8/d9/ninth.onnx";
    QTest::newRow("nowhere") << "models/none.onnx"
                             << "d1/d2/d3/d4/d5/d6/d7/d8/d9/models/none.onnx";
    QTest::newRow("absolute, present") << "<root>/abs/present.onnx"
                                       << "abs/present.onnx";
    QTest::newRow("absolute, missing, found in models") << "<root>/gone/fallback.onnx"
                                                        << "d1/d2/d3/d4/d5/d6/d7/d8/d9/models/fallback.onnx";
    QTest::newRow("absolute, missing everywhere") << "<root>/gone/lost.onnx"
                                                  << "gone/lost.onnx";
}

// Creates every fixture for every row, skipping files an earlier row already made, since tree
// lasts for the whole run. ninth.onnx exists only in d1, beyond the search.
void TestSettingsDialog::resolveModelPathFrom()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString root = tree.path();
    const QString chain = QStringLiteral("/d1/d2/d3/d4/d5/d6/d7/d8/d9");
    for (const QString &file :
         {chain + "/models/here.onnx", QStringLiteral("/d1/d2/d3/d4/d5/d6/d7/models/up2.onnx"), chain + "/both.onnx",
          QStringLiteral("/d1/d2/d3/d4/d5/d6/d7/d8/both.onnx"), QStringLiteral("/d1/d2/eighth.onnx"),
          QStringLiteral("/d1/ninth.onnx"), QStringLiteral("/abs/present.onnx"), chain + "/models/fallback.onnx"}) {
        if (!QFileInfo::exists(root + file))
            QVERIFY(touch(root + file));
    }
    // Absolute rows are written with the placeholder because the tree's path is only known at run
    // time.
    value.replace(QStringLiteral("<root>"), root);
    const QString result = SettingsDialog::resolveModelPathFrom(value, appDir);
    // An expected empty string stands for a null QString, which is what the empty row returns.
    QCOMPARE(result, expected.isEmpty() ? QString() : root + QLatin1Char('/') + expected);
}

void TestSettingsDialog::resolveModelPathReadsTheDefaultStore()
{
    // resolveModelPath reads the default store only, and an unset key yields an empty path rather
    // than the row's default. The same absolute path stored under Quillmark/Quillmark is ignored;
    // only once it is in the default store is it returned.
    QVERIFY(SettingsDialog::resolveModelPath(QStringLiteral("models/face")).isEmpty());
    const QString present = tree.filePath(QStringLiteral("abs/face.onnx"));
    QVERIFY(touch(present));
    QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"))
        .setValue(QStringLiteral("models/face"), present);
    QVERIFY(SettingsDialog::resolveModelPath(QStringLiteral("models/face")).isEmpty());
    QSettings().setValue(QStringLiteral("models/face"), present);
    QCOMPARE(SettingsDialog::resolveModelPath(QStringLiteral("models/face")), present);
    // A relative value resolves against the program's folder, reaching it whether or not the file exists.
    QSettings().setValue(QStringLiteral("models/hand"), QStringLiteral("no-such-folder/hand.onnx"));
    QCOMPARE(SettingsDialog::resolveModelPath(QStringLiteral("models/hand")),
             QCoreApplication::applicationDirPath() + QStringLiteral("/no-such-folder/hand.onnx"));
    // The search stops at the file-system root.
    QCOMPARE(SettingsDialog::resolveModelPathFrom(QStringLiteral("qm-no-such-model.onnx"), QStringLiteral("/")),
             QStringLiteral("/qm-no-such-model.onnx"));
}

// The AI dialogs list models from the models folder of the program folder,
// else of the working folder, else the folder chosen by hand: a configured path
// is looked for in the same places, the program's first.
void TestSettingsDialog::modelPathFoundWhereModelsAreListed_data()
{
    // The four-argument SettingsStores::resolveModelPathFrom is given the program folder (d9), the
    // working folder (<root>/w1/w2) and the chosen folder (<root>/nets).
    QTest::addColumn<QString>("value");    // "<root>" stands for the tree's root folder
    QTest::addColumn<QString>("expected"); // relative to the root
    QTest::newRow("in the working folder") << "models/work.onnx"
                                           << "w1/w2/models/work.onnx";
    QTest::newRow("above the working folder") << "models/up.onnx"
                                              << "w1/models/up.onnx";
    // here.onnx lies in both the working folder's models folder and d9's, and the d9 copy wins.
    // up.onnx is found in w1/models, so the search from the working folder climbs too.
    QTest::newRow("the program folder first") << "models/here.onnx"
                                              << "d1/d2/d3/d4/d5/d6/d7/d8/d9/models/here.onnx";
    // For a value starting with models/, that part is replaced by the chosen folder:
    // models/chosen.onnx becomes nets/chosen.onnx. other/chosen.onnx does not get this, so it
    // falls back to d9 joined with the value.
    QTest::newRow("in the chosen folder") << "models/chosen.onnx"
                                          << "nets/chosen.onnx";
    QTest::newRow("only models/ names the chosen folder") << "other/chosen.onnx"
                                                          << "d1/d2/d3/d4/d5/d6/d7/d8/d9/other/chosen.onnx";
    // An absolute path with no file has its name looked for in the working folder's models folder
    // first, then in the chosen folder.
    QTest::newRow("absolute, missing, in the working folder's models") << "<root>/gone/work.onnx"
                                                                       << "w1/w2/models/work.onnx";
    QTest::newRow("absolute, missing, in the chosen folder") << "<root>/gone/chosen.onnx"
                                                             << "nets/chosen.onnx";
}

// The same five files serve every row and persist in tree across rows. Every row expects an
// existing file, so none returns an empty path.
void TestSettingsDialog::modelPathFoundWhereModelsAreListed()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString root = tree.path();
    for (const char *file : {"w1/w2/models/work.onnx", "w1/models/up.onnx", "w1/w2/models/here.onnx",
                             "d1/d2/d3/d4/d5/d6/d7/d8/d9/models/here.onnx", "nets/chosen.onnx"}) {
        if (!QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(file)))
            QVERIFY(touch(root + QLatin1Char('/') + QLatin1String(file)));
    }
    value.replace(QStringLiteral("<root>"), root);
    const QString result =
        SettingsStores::resolveModelPathFrom(value, appDir, root + QStringLiteral("/w1/w2"), root + QStringLiteral("/nets"));
    QCOMPARE(result, root + QLatin1Char('/') + expected);
}

// The three stores must be three files. Each gets its own values for the same two keys and is
// synced to disk before the dialog writes.
void TestSettingsDialog::storesKeptApart()
{
    QSettings product(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
    QSettings exportStore(QStringLiteral("Lumbra"), QStringLiteral("Quillmark"));
    QSettings main;
    const QStringList files{main.fileName(), product.fileName(), exportStore.fileName()};
    QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), 3);

    main.setValue(QStringLiteral("lastProjectDir"), QStringLiteral("/projects/main"));
    product.setValue(QStringLiteral("lastProjectDir"), QStringLiteral("/projects/wizard"));
    main.setValue(QStringLiteral("lastExportDir"), QStringLiteral("/exports/datasets"));
    exportStore.setValue(QStringLiteral("lastExportDir"), QStringLiteral("/exports/packages"));
    main.sync();
    product.sync();
    exportStore.sync();

    SettingsDialog dialog;
    dialog.themeBox()->setCurrentIndex(1);
    dialogButton(dialog, QDialogButtonBox::Ok)->click();

    // The dialog wrote its keys to the default store only.
    product.sync();
    exportStore.sync();
    QCOMPARE(product.allKeys(), QStringList{QStringLiteral("lastProjectDir")});
    QCOMPARE(exportStore.allKeys(), QStringList{QStringLiteral("lastExportDir")});
    QSettings reread;
    QCOMPARE(reread.value(QStringLiteral("ui/theme")).toInt(), 1);
    // The default store's earlier keys survive OK: the dialog adds its keys without clearing the
    // store.
    QCOMPARE(reread.value(QStringLiteral("lastProjectDir")).toString(), QStringLiteral("/projects/main"));
    QCOMPARE(reread.value(QStringLiteral("lastExportDir")).toString(), QStringLiteral("/exports/datasets"));
    QCOMPARE(product.value(QStringLiteral("lastProjectDir")).toString(), QStringLiteral("/projects/wizard"));
    QCOMPARE(exportStore.value(QStringLiteral("lastExportDir")).toString(), QStringLiteral("/exports/packages"));
}

// The mark follows the row's text at once, with no reload. An absolute path with no file and a
// relative path found nowhere are marked; an existing file and an empty row are not.
void TestSettingsDialog::missingModelFilesAreMarked()
{
    // A row whose file is not there carries the mark; a row that names a file
    // that is there, and an empty row, do not.
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("here.onnx"));
    QVERIFY(AppTest::writeFile(present, "x"));
    SettingsDialog dialog;
    const QString key = QStringLiteral("models/body");
    const QList<QPair<QString, bool>> cases = {
        {dir.filePath(QStringLiteral("gone.onnx")), true},
        {present, false},
        {QString(), false},
        {QStringLiteral("models/no-such-model.onnx"), true},
    };
    for (const auto &[text, missing] : cases) {
        dialog.modelEdit(key)->setText(text);
        QCOMPARE(dialog.isModelMissing(key), missing);
        QCOMPARE(dialog.missingMark(key)->isVisible(), missing);
    }
    // A relative row whose file lies in the working folder's models folder
    // names the file the AI tools load: no mark.
    QVERIFY(touch(dir.filePath(QStringLiteral("models/work.onnx"))));
    // The working folder is changed only around the check and restored before asserting. A failing
    // QVERIFY therefore cannot leave the rest of the run in the temporary folder.
    const QString original = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    dialog.modelEdit(key)->setText(QStringLiteral("models/work.onnx"));
    const bool markedInWorkingFolder = dialog.isModelMissing(key);
    QVERIFY(QDir::setCurrent(original));
    QVERIFY(!markedInWorkingFolder);
    // Shown again, the dialog looks at the files anew.
    QSettings().setValue(key, present);
    dialog.loadSettings();
    QVERIFY(!dialog.missingMark(key)->isVisible());
    // Deleting the file and reloading brings the mark back, because each load checks the disk
    // again.
    QVERIFY(QFile::remove(present));
    dialog.loadSettings();
    QVERIFY(dialog.missingMark(key)->isVisible());
    QSettings().remove(key);
}

void TestSettingsDialog::onlyChosenModelsAreMarkedMissing()
{
    // A fresh installation has chosen no model: the rows show the default
    // paths, which name no file yet, and no row is marked; nor after OK has
    // stored those defaults. A path the user gave that names no file is.
    QWidget window;
    window.setStyleSheet(buildAppStyleSheet(Theme::Light));
    // Parented to a window carrying the application style sheet; the window deletes the dialog
    // when it goes out of scope.
    auto *dialog = new SettingsDialog(&window);
    // A key counts as marked if its mark is visible or isModelMissing says so, so a false mark
    // from either one fails the comparisons.
    const auto marked = [dialog] {
        QStringList keys;
        for (const QString &key : modelKeys) {
            if (dialog->missingMark(key)->isVisible() || dialog->isModelMissing(key))
                keys << key;
        }
        return keys;
    };
    // Precondition: none of the default paths resolves to a file on this machine. Otherwise the
    // unmarked rows would prove nothing.
    for (const QString &key : modelKeys)
        QVERIFY(!QFileInfo::exists(SettingsDialog::resolveModelPath(key)));
    QCOMPARE(marked(), QStringList());
    dialogButton(*dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(QSettings().value(QStringLiteral("models/face")).toString(), QStringLiteral("models/face.onnx"));
    // After OK the store holds exactly the defaults, and reloading still marks nothing. A stored
    // value equal to the default is not taken as the user's choice, and configuredModelPath
    // returns empty for it.
    dialog->loadSettings();
    QCOMPARE(marked(), QStringList());
    for (const QString &key : modelKeys)
        QVERIFY2(SettingsDialog::configuredModelPath(key).isEmpty(), qPrintable(key));

    // The user's own path: marked while its file is not there, and named by
    // configuredModelPath either way.
    QSettings().setValue(QStringLiteral("models/hand"), QStringLiteral("models/my-hand.onnx"));
    dialog->loadSettings();
    QCOMPARE(marked(), QStringList{QStringLiteral("models/hand")});
    QVERIFY(SettingsDialog::configuredModelPath(QStringLiteral("models/hand")).endsWith(QStringLiteral("/models/my-hand.onnx")));
    dialog->modelEdit(QStringLiteral("models/face"))->setText(QStringLiteral("elsewhere/face.onnx"));
    QCOMPARE(marked(), (QStringList{QStringLiteral("models/face"), QStringLiteral("models/hand")}));
    // Typing the default back removes the mark that the typed path had set.
    dialog->modelEdit(QStringLiteral("models/face"))->setText(QStringLiteral("models/face.onnx"));
    QCOMPARE(marked(), QStringList{QStringLiteral("models/hand")});

    // A chosen file given by its full path that is gone: the row shows the
    // default in its place, and its mark names the file that is gone.
    const QString gone = tree.filePath(QStringLiteral("gone/body.onnx"));
    QSettings().setValue(QStringLiteral("models/body"), gone);
    dialog->loadSettings();
    QCOMPARE(dialog->modelEdit(QStringLiteral("models/body"))->text(), QStringLiteral("models/body.onnx"));
    QCOMPARE(marked(), (QStringList{QStringLiteral("models/body"), QStringLiteral("models/hand")}));
    QCOMPARE(dialog->modelEdit(QStringLiteral("models/body"))->toolTip(), QStringLiteral("No file at %1").arg(gone));
}

// Checks the dialog under the dark style sheet: its title, tabs, model groups and row labels. It
// also checks that rows fit at minimum width, the compact row buttons, the colours actually
// painted, and that Return accepts.
void TestSettingsDialog::layoutUnderTheStyleSheet()
{
    QWidget window;
    window.setStyleSheet(buildAppStyleSheet(Theme::Dark));
    auto *dialog = new SettingsDialog(&window);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
    QVERIFY(dialog->isModal());
    QVERIFY(dialog->minimumWidth() >= 520);

    auto *title = dialog->findChild<QLabel *>(QStringLiteral("shortcutTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Settings"));
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("settingsTabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Models"));
    QCOMPARE(dialog->themeBox()->width(), 110);
    QCOMPARE(dialog->themeBox()->count(), 2);

    // Groups and row labels of the Models tab, in order.
    QStringList groups;
    QStringList labels;
    // findChildren returns the group boxes in child order, so the lists below also fix the order
    // the groups are made in. The Segmentation group holds two rows, which gives six labels across
    // five groups.
    for (QGroupBox *box : tabs->widget(1)->findChildren<QGroupBox *>()) {
        groups << box->title();
        auto *form = qobject_cast<QFormLayout *>(box->layout());
        for (int row = 0; row < form->rowCount(); ++row)
            labels << qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    }
    QCOMPARE(groups, (QStringList{"Detection", "Segmentation", "Body", "Hand", "Face"}));
    QCOMPARE(labels, (QStringList{"Model:", "Model:", "SAM (Click Segment):", "Model:", "Model:", "Model:"}));

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    tabs->setCurrentIndex(1);
    // Shrunk as far as it goes, the dialog still shows every label and every
    // default path whole.
    dialog->resize(dialog->minimumWidth(), dialog->height());
    // The resize reaches a shown window through the platform, so the width is polled.
    // processEvents then lets the layouts settle before any size is read.
    QTRY_COMPARE(dialog->width(), dialog->minimumWidth());
    QCoreApplication::processEvents();
    for (QGroupBox *box : tabs->widget(1)->findChildren<QGroupBox *>()) {
        auto *form = qobject_cast<QFormLayout *>(box->layout());
        for (int row = 0; row < form->rowCount(); ++row) {
            QWidget *label = form->itemAt(row, QFormLayout::LabelRole)->widget();
            // A label narrower than its size hint would be cut off.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(box->title()));
        }
    }
    for (const QString &key : modelKeys) {
        QLineEdit *row = dialog->modelEdit(key);
        // Each row's text must fit with more than 16 pixels to spare.
        QVERIFY2(row->fontMetrics().horizontalAdvance(row->text()) + 16 < row->width(), qPrintable(key));
    }

    QLineEdit *edit = dialog->modelEdit(QStringLiteral("models/sam"));
    QPushButton *browse = rowButton(edit, QStringLiteral("Browse…"));
    QPushButton *clear = rowButton(edit, QStringLiteral("×"));
    QCOMPARE(browse->objectName(), QStringLiteral("compactButton"));
    QCOMPARE(clear->objectName(), QStringLiteral("compactButton"));
    QCOMPARE(browse->height(), 26);
    QCOMPARE(clear->size(), QSize(26, 26));
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear"));
    // The edit sits level with its buttons.
    QCOMPARE(edit->geometry().center().y(), browse->geometry().center().y());

    // The dark sheet reaches the dialog: field, title strip and tab page in the theme's colours.
    const QStringList dark = Theme::colors(Theme::Dark);
    const QImage shot = dialog->grab().toImage();
    // Samples 6 pixels inside the edit's right edge, clear of its text: for an edit 300 wide, dx
    // is 144 from the centre. The title is sampled 6 pixels inside its left edge in the same way,
    // against entries 3 and 1 of Theme::colors.
    QCOMPARE(pixelAtCentreOf(shot, edit, dialog, edit->width() / 2 - 6).name(), dark.at(3));
    QCOMPARE(pixelAtCentreOf(shot, title, dialog, -title->width() / 2 + 6).name(), dark.at(1));

    // Return in a row accepts the dialog, as OK does.
    QSignalSpy themes(dialog, &SettingsDialog::themeChanged);
    edit->setFocus();
    // The dialog was opened with show, not exec, so accepting hides it. themeChanged firing once
    // shows the OK path ran.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(themes.size(), 1);
    QVERIFY(!dialog->isVisible());
}

// Drives the settings command through the tool bar signal. Each AppTest::onNextModal callback
// answers the next modal dialog the window opens, here the settings dialog.
void TestSettingsDialog::mainWindowOpensItAndAppliesTheTheme()
{
    MainWindow window;
    QCOMPARE(window.currentTheme(), Theme::Light);
    // No settings dialog exists before the command is first used.
    QVERIFY(!window.findChild<SettingsDialog *>());

    AppTest::onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<SettingsDialog *>(modal);
        QVERIFY(dialog);
        dialog->themeBox()->setCurrentIndex(1);
        dialog->modelEdit(QStringLiteral("models/hand"))->setText(QStringLiteral("mine/hand.onnx"));
        dialogButton(*dialog, QDialogButtonBox::Ok)->click();
    });
    emit window.toolBarWidget()->settingsClicked();
    // OK in the dialog switched the window's theme and style sheet, and stored both the theme and
    // the typed hand path.
    QCOMPARE(window.currentTheme(), Theme::Dark);
    QCOMPARE(window.styleSheet(), buildAppStyleSheet(Theme::Dark));
    QCOMPARE(SettingsDialog::savedTheme(), Theme::Dark);
    QCOMPARE(QSettings().value(QStringLiteral("models/hand")).toString(), QStringLiteral("mine/hand.onnx"));

    // The second showing reuses the dialog and reloads it: an edit abandoned
    // with Cancel is gone. The theme stored meanwhile elsewhere does not show.
    QSettings().setValue(QStringLiteral("ui/theme"), 0);
    QString shownHand;
    // -1 is no mode, so the comparison fails if the third callback never ran.
    int shownTheme = -1;
    AppTest::onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<SettingsDialog *>(modal);
        QVERIFY(dialog);
        dialog->modelEdit(QStringLiteral("models/hand"))->setText(QStringLiteral("abandoned.onnx"));
        dialogButton(*dialog, QDialogButtonBox::Cancel)->click();
    });
    emit window.toolBarWidget()->settingsClicked();
    AppTest::onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<SettingsDialog *>(modal);
        shownHand = dialog->modelEdit(QStringLiteral("models/hand"))->text();
        shownTheme = dialog->themeBox()->currentData().toInt();
        dialogButton(*dialog, QDialogButtonBox::Cancel)->click();
    });
    emit window.toolBarWidget()->settingsClicked();
    // One dialog across three commands: the window keeps it and reloads it each time.
    QCOMPARE(window.findChildren<SettingsDialog *>().size(), 1);
    QCOMPARE(shownHand, QStringLiteral("mine/hand.onnx"));
    // The theme shown is the window's: OK must not switch it behind the user's back.
    QCOMPARE(shownTheme, int(Theme::Dark));
    // Cancel applies no theme.
    QCOMPARE(window.currentTheme(), Theme::Dark);
}

// prepareEnvironment runs before QTEST_MAIN_SETUP makes the application and before the test object
// is built. The platform and home folder are therefore set before the application starts and
// before tree is created.
QM_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

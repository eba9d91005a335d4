/*
 * Runs a tool dialog that offers the ONNX models in the models folder for the project's task,
 * holds the confidence and NMS IoU thresholds and turns button clicks into request signals.
 * Showing the dialog or rescanning goes through rescanModels. That calls listModels, which sorts
 * the folder's files into primary, secondary, held-back and refused groups, using the name filter,
 * otherTools Files and refusalOf. The combo is then filled and may emit modelSelected. The main
 * window answers through setLoadedPath, setModelType, setRunning and refuseModel, and
 * updateRunButtons gates both run buttons on loaded and running. Height changes are batched
 * through the heightStale flag and a queued resize in fitHeight.
 */
#include "ai/ui/AiAutoLabelDialog.h"

#include "ai/ui/AiDialogParts.h"
#include "ai/ModelsFolder.h"
#include "ai/ui/ModelsFolderDialog.h"
#include "dialogs/SettingsDialog.h"
#include "model/SettingsStores.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace Quillmark {

namespace {

// Shown as the only combo item when nothing is listed; it carries no item data, which is how
// addLoadedModelItem, listsModels, rescanModels and onModelActivated tell it apart from a model
// entry.
const QString placeholderText = QStringLiteral("— no compatible ONNX models found in models/ —");

// Both segmentation project types count the same; every segmentation branch in this file goes
// through this check.
bool isSegmentationType(const QString &type)
{
    return type == QLatin1String("segmentation") || type == QLatin1String("semantic_segmentation");
}

// Maps the project type to the subfolder handed to resolveModelsDir, e.g. "semantic_segmentation"
// gives "segmentation"; any type other than detection or segmentation gives an empty string.
QString modelSubfolder(const QString &type)
{
    if (type == QLatin1String("object_detection"))
        return QStringLiteral("detection");
    if (isSegmentationType(type))
        return QStringLiteral("segmentation");
    return {};
}

// Models of other tools share the folder; they are never offered here. The
// point-prompt and concept models lie in "segmentation" by default.
bool isOtherToolsModel(const QString &lowerName)
{
    // A plain substring match on the lowercased name, so "yolov8n-pose.onnx" or "my_face_det.onnx"
    // is dropped without being reported in the tooltip.
    for (const char *word : {"pose", "face", "encoder", "decoder"}) {
        if (lowerName.contains(QLatin1String(word)))
            return true;
    }
    return isPromptSegmentationModelName(lowerName);
}

// The files Settings give the other AI tools: the body, hand, face and click
// segmentation models, as configured, else by their default names in the
// models folder. They are resolved as those tools resolve them.
QSet<QString> otherToolsFiles()
{
    QSet<QString> files;
    const QSettings settings;
    for (const char *key : {"models/body", "models/hand", "models/face", "models/sam"}) {
        // A missing or blank setting falls back to the default path for that key, so the default
        // models are held back even when Settings name none.
        QString value = settings.value(QLatin1String(key)).toString().trimmed();
        if (value.isEmpty())
            value = SettingsDialog::defaultModelPath(QLatin1String(key));
        // canonicalFilePath is empty for a file that does not exist, so missing models add
        // nothing; canonical form lets a relative or linked setting match the listed file.
        const QString canonical = QFileInfo(SettingsStores::resolveModelValue(value)).canonicalFilePath();
        if (!canonical.isEmpty())
            files.insert(canonical);
    }
    return files;
}

// One scan's result: primary then secondary are offered in the combo in that order, while heldBack
// and refused only feed the tooltip.
struct ModelLists {
    QFileInfoList primary;
    QFileInfoList secondary;
    QStringList heldBack; // other tools' models, by file name
    QStringList refused;  // models found to be of another kind, by file name
};

// The folder's models for a project type: detection projects put detectors
// first, segmentation projects segmentation models ("seg" in the name). Models
// of the other tools and those `isRefused` are left out.
template <typename Refused>
ModelLists listModels(const QString &folder, const QString &type, Refused isRefused)
{
    ModelLists lists;
    // An unresolved folder gives empty lists, so rescanModels ends up with the placeholder alone.
    if (folder.isEmpty())
        return lists;
    // Only regular files matching *.onnx, sorted by name, so each group keeps alphabetical order.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.onnx")}, QDir::Files, QDir::Name);
    const QSet<QString> othersFiles = otherToolsFiles();
    // Each file is tested in a fixed order: name filter, then refusal, then other tools'
    // configured files, then kind. A file therefore lands in at most one group.
    for (const QFileInfo &file : files) {
        const QString lower = file.fileName().toLower();
        if (isOtherToolsModel(lower))
            continue;
        if (isRefused(file.absoluteFilePath())) {
            lists.refused.append(file.fileName());
            continue;
        }
        if (othersFiles.contains(file.canonicalFilePath())) {
            lists.heldBack.append(file.fileName());
            continue;
        }
        // Kind is guessed from "seg" in the name: "yolov8n-seg.onnx" is primary in a segmentation
        // project and secondary in a detection one; for other project types every file is primary.
        const bool seg = lower.contains(QLatin1String("seg"));
        bool primary = true;
        if (type == QLatin1String("object_detection"))
            primary = !seg;
        else if (isSegmentationType(type))
            primary = seg;
        (primary ? lists.primary : lists.secondary).append(file);
    }
    return lists;
}

} // namespace

// Builds the one-page tab widget, the hidden SAM buttons and the Close button; the SAM buttons
// only re-emit their clicks, and nothing here shows them.
AiAutoLabelDialog::AiAutoLabelDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("AI Auto-Label"));
    setMinimumWidthFloor(this, 420);
    keepWrappedTextsWhole(this);
    setWindowFlags(windowFlags() | Qt::Tool);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    tabs = new QTabWidget(this);
    tabs->addTab(buildAutoLabelPage(), QStringLiteral("Auto Segmentation"));
    // The bar stays hidden while there is a single page; updateSegmentationTab shows it once a
    // second tab exists in a segmentation project.
    tabs->tabBar()->hide();
    layout->addWidget(tabs);

    auto *bottom = new QHBoxLayout;
    samButton = new QPushButton(QStringLiteral("SAM Segmentation…"), this);
    sam3Button = new QPushButton(QStringLiteral("SAM3 Concepts…"), this);
    samButton->hide();
    sam3Button->hide();
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(samButton);
    bottom->addWidget(sam3Button);
    bottom->addStretch();
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    connect(samButton, &QPushButton::clicked, this, &AiAutoLabelDialog::samRequested);
    connect(sam3Button, &QPushButton::clicked, this, &AiAutoLabelDialog::sam3Requested);
    // Close only hides, so refusals, the loaded path and the thresholds survive until the dialog
    // is shown again.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
}

QWidget *AiAutoLabelDialog::buildAutoLabelPage()
{
    // tabs is assigned before this is called, so the page gets the tab widget as parent.
    auto *page = new QWidget(tabs);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(10);

    modelGroup = new QGroupBox(QStringLiteral("Model"), page);
    auto *modelLayout = new QVBoxLayout(modelGroup);
    auto *modelRow = new QHBoxLayout;
    modelCombo = modelListCombo(modelGroup);
    modelCombo->setToolTip(QStringLiteral("ONNX models in the models/ directory"));
    auto *rescanButton = modelListButton(QStringLiteral("↺"), QStringLiteral("Modelleri yeniden tara"), modelGroup);
    auto *folderButton = modelListButton(QStringLiteral("…"), QStringLiteral("Models klasörünü seç"), modelGroup);
    modelRow->addWidget(modelCombo);
    modelRow->addWidget(rescanButton);
    modelRow->addWidget(folderButton);
    modelLayout->addLayout(modelRow);
    typeLabel = new QLabel(modelGroup);
    typeLabel->setObjectName(QStringLiteral("mutedLabel"));
    typeLabel->hide();
    modelLayout->addWidget(typeLabel);
    layout->addWidget(modelGroup);
    // Outside the model group, so that it shows also when the model comes
    // from Settings.
    problemLabel = new QLabel(page);
    problemLabel->setObjectName(QStringLiteral("modelProblemLabel"));
    problemLabel->setStyleSheet(QStringLiteral("color: #ff5757;"));
    problemLabel->setWordWrap(true);
    problemLabel->hide();
    layout->addWidget(problemLabel);

    auto *thresholds = new QGroupBox(QStringLiteral("Thresholds"), page);
    auto *form = new QFormLayout(thresholds);
    form->setLabelAlignment(Qt::AlignRight);
    confSpin = thresholdSpin(0.05, 0.95, 0.25, thresholds);
    iouSpin = thresholdSpin(0.10, 0.90, 0.45, thresholds);
    form->addRow(QStringLiteral("Confidence:"), confSpin);
    form->addRow(QStringLiteral("NMS IoU:"), iouSpin);
    layout->addWidget(thresholds);

    progress = new QProgressBar(page);
    progress->hide();
    layout->addWidget(progress);

    auto *runRow = new QHBoxLayout;
    runCurrentButton = new QPushButton(QStringLiteral("Run on Current Image"), page);
    runAllButton = new QPushButton(QStringLiteral("Run on All Images"), page);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), page);
    // Both start disabled; only updateRunButtons enables them, once a loaded path is set and
    // nothing runs.
    runCurrentButton->setEnabled(false);
    runAllButton->setEnabled(false);
    cancelButton->hide();
    runRow->addWidget(runCurrentButton);
    runRow->addWidget(runAllButton);
    runRow->addWidget(cancelButton);
    runRow->addStretch();
    layout->addLayout(runRow);
    layout->addStretch();

    connect(rescanButton, &QPushButton::clicked, this, &AiAutoLabelDialog::rescanAndFit);
    connect(folderButton, &QPushButton::clicked, this, &AiAutoLabelDialog::chooseModelsFolder);
    // activated fires only on user choice, not on setCurrentIndex, so rescans never reach
    // onModelActivated.
    connect(modelCombo, &QComboBox::activated, this, &AiAutoLabelDialog::onModelActivated);
    connect(runCurrentButton, &QPushButton::clicked, this, &AiAutoLabelDialog::runCurrentRequested);
    connect(runAllButton, &QPushButton::clicked, this, &AiAutoLabelDialog::runAllRequested);
    connect(cancelButton, &QPushButton::clicked, this, &AiAutoLabelDialog::cancelRequested);
    return page;
}

float AiAutoLabelDialog::confidence() const
{
    return float(confSpin->value());
}

float AiAutoLabelDialog::iouThreshold() const
{
    return float(iouSpin->value());
}

// An unchanged type returns early, which keeps the loaded model; a new type clears loaded, so the
// run buttons stay off until the main window reports a new load.
void AiAutoLabelDialog::setProjectType(const QString &projectType)
{
    if (projectType == type)
        return;
    type = projectType;
    if (type == QLatin1String("object_detection"))
        setWindowTitle(QStringLiteral("AI Detection"));
    else if (isSegmentationType(type))
        setWindowTitle(QStringLiteral("AI Segmentation"));
    else
        setWindowTitle(QStringLiteral("AI Auto-Label"));
    updateSegmentationTab();
    loaded.clear();
    typeLabel->hide();
    problemLabel->hide();
    updateRunButtons();
    // A hidden dialog lists the models when it is shown; announcing a model now
    // would load it while the user is only opening a project.
    if (isVisible())
        rescanAndFit();
}

void AiAutoLabelDialog::setModelType(bool isSeg)
{
    // Only the label changes here; whether the run buttons enable still depends on loaded and
    // running.
    typeLabel->setText(isSeg ? QStringLiteral("Type: Segmentation (YOLOv8-Seg)")
                             : QStringLiteral("Type: Detection (YOLOv8-Det)"));
    typeLabel->show();
    updateRunButtons();
}

void AiAutoLabelDialog::showModelProblem(const QString &text)
{
    problemLabel->setText(text);
    problemLabel->show();
    fitHeight();
}

// Looks up by absolute path, and the refusal holds only while size and modification time match the
// recorded ones. Example: the file is rewritten with a new size, this returns empty, and
// listModels offers it again.
QString AiAutoLabelDialog::refusalOf(const QString &path) const
{
    const auto found = refused.constFind(QFileInfo(path).absoluteFilePath());
    if (found == refused.constEnd())
        return {};
    const QFileInfo file(path);
    if (file.size() != found->size || file.lastModified() != found->modified)
        return {}; // replaced since
    return found->reason;
}

void AiAutoLabelDialog::refuseModel(const QString &path, const QString &reason)
{
    const QFileInfo file(path);
    // Records the file's current size and time, which refusalOf later compares against.
    refused.insert(file.absoluteFilePath(), Refusal{file.size(), file.lastModified(), reason});
    showModelProblem(QStringLiteral("Not used: %1 — %2").arg(file.fileName(), reason));
    // loaded may hold either the given or the absolute form of the path, so both are compared
    // before the load is dropped.
    if (loaded == file.absoluteFilePath() || loaded == path)
        setLoadedPath(QString());
    // The list offers it no more; in simple mode it shows only what Settings
    // name.
    if (!simpleMode && isVisible())
        rescanAndFit();
}

void AiAutoLabelDialog::setLoadedPath(const QString &path)
{
    loaded = path;
    if (loaded.isEmpty())
        typeLabel->hide();
    updateRunButtons();
}

void AiAutoLabelDialog::setProgress(int current, int total)
{
    showRunProgress(progress, current, total);
}

void AiAutoLabelDialog::setRunning(bool isRunning)
{
    running = isRunning;
    cancelButton->setVisible(running);
    // No other model while one runs.
    modelGroup->setEnabled(!running);
    updateRunButtons();
    // Called after Cancel appears or disappears, since the button row's width changes.
    fitMinimumWidth(this);
}

void AiAutoLabelDialog::setDetectionMode(bool simple)
{
    // Compared before the assignment so a repeated call with the same mode queues no resize.
    const bool changed = simple != simpleMode;
    simpleMode = simple;
    modelGroup->setVisible(!simple);
    updateRunButtons();
    if (changed)
        fitHeight();
}

void AiAutoLabelDialog::updateRunButtons()
{
    // setModelType and setLoadedPath both end here, so a model type alone never enables running
    // without a loaded path.
    const bool enabled = !running && !loaded.isEmpty();
    runCurrentButton->setEnabled(enabled);
    runAllButton->setEnabled(enabled);
}

int AiAutoLabelDialog::addLoadedModelItem()
{
    const QFileInfo file(loaded);
    // A single item without data is the placeholder and is removed. Otherwise a separator divides
    // the listed models from the loaded one. Example: three models, a separator at index 3, the
    // loaded model at 4, and 4 is returned.
    if (modelCombo->count() == 1 && modelCombo->itemData(0).toString().isEmpty())
        modelCombo->clear(); // the placeholder
    else if (modelCombo->count() > 0)
        modelCombo->insertSeparator(modelCombo->count());
    modelCombo->addItem(file.fileName() + fileSizeSuffix(file.size()), loaded);
    return modelCombo->count() - 1;
}

bool AiAutoLabelDialog::listsModels() const
{
    // Separators and the placeholder carry no data, so any item with a path means a real model is
    // listed.
    for (int i = 0; i < modelCombo->count(); ++i) {
        if (!modelCombo->itemData(i).toString().isEmpty())
            return true;
    }
    return false;
}

void AiAutoLabelDialog::rescanModels()
{
    {
        // Blocks combo signals while it is cleared and refilled; the blocker ends with this scope,
        // so the later setCurrentIndex(0) runs unblocked.
        const QSignalBlocker blocker(modelCombo);
        modelCombo->clear();
        // The lambda keeps files refused and unchanged out of the list, reporting them as refused
        // instead.
        const ModelLists lists = listModels(resolveModelsDir(modelSubfolder(type)), type,
                                            [this](const QString &path) { return !refusalOf(path).isEmpty(); });
        QString tip = QStringLiteral("ONNX models in the models/ directory");
        if (!lists.heldBack.isEmpty())
            tip += QStringLiteral("\nNot listed, the models of other AI tools: ") + lists.heldBack.join(QStringLiteral(", "));
        if (!lists.refused.isEmpty())
            tip += QStringLiteral("\nNot listed, models of another kind: ") + lists.refused.join(QStringLiteral(", "));
        modelCombo->setToolTip(tip);
        for (const QFileInfo &file : lists.primary)
            addModelItem(modelCombo, file);
        // A separator only between two non-empty groups: with no primary models the count is 0 and
        // none is inserted.
        if (!lists.secondary.isEmpty() && modelCombo->count() > 0)
            modelCombo->insertSeparator(modelCombo->count());
        for (const QFileInfo &file : lists.secondary)
            addModelItem(modelCombo, file);
        if (modelCombo->count() == 0)
            modelCombo->addItem(placeholderText);

        // When the loaded model is listed it stays selected and the return skips any announcement,
        // so showing the dialog does not reload it.
        int current = loaded.isEmpty() ? -1 : modelCombo->findData(loaded);
        // The model configured in Settings stays the one shown, wherever it lies.
        if (current < 0 && simpleMode && !loaded.isEmpty())
            current = addLoadedModelItem();
        if (current >= 0) {
            modelCombo->setCurrentIndex(current);
            return;
        }
    }
    // Reached only when the loaded model is not in the list. The first entry becomes current and,
    // in list mode with nothing running, is announced, so the main window loads it.
    const QString first = modelCombo->itemData(0).toString();
    if (first.isEmpty())
        return; // the placeholder
    modelCombo->setCurrentIndex(0);
    // In simple mode the model comes from Settings, and no model is swapped
    // under a running job.
    if (simpleMode || running)
        return;
    emit modelSelected(first);
}

void AiAutoLabelDialog::onModelActivated(int index)
{
    // Separators and the placeholder give an empty path and are ignored.
    const QString path = modelCombo->itemData(index).toString();
    if (path.isEmpty())
        return;
    // The load state is cleared before the request, so the run buttons stay off until the main
    // window confirms with setLoadedPath.
    loaded.clear();
    typeLabel->hide();
    problemLabel->hide();
    updateRunButtons();
    emit modelSelected(path);
}

void AiAutoLabelDialog::chooseModelsFolder()
{
    // The qualified call reaches the free function of the same name; it rescans only when that
    // returns true.
    if (Quillmark::chooseModelsFolder(this, QStringLiteral("Models Klasörünü Seç")))
        rescanAndFit();
}

void AiAutoLabelDialog::updateSegmentationTab()
{
    // Page 1 is the click-segmentation tab, present only after addSegmentationTab.
    const bool seg = isSegmentationType(type);
    const bool hasSegTab = tabs->count() >= 2;
    if (hasSegTab) {
        tabs->setTabVisible(1, seg);
        // A hidden tab still counts in the tab widget's minimum size: the
        // dialog would keep the click-segmentation panel's height as empty
        // space below the run buttons.
        tabs->widget(1)->setSizePolicy(seg ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                           : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    tabs->tabBar()->setVisible(seg && hasSegTab);
    // Non-segmentation projects go back to page 0 so a hidden tab is not left current; the change
    // emits currentChanged and so samPanelDeactivated.
    if (!seg)
        tabs->setCurrentIndex(0);
    fitHeight();
}

void AiAutoLabelDialog::fitHeight()
{
    // Once the layouts have taken in what was shown or hidden; a hidden dialog
    // when it shows again.
    heightStale = true;
    // A hidden dialog only keeps the flag; showEvent checks it and calls back here once visible.
    if (!isVisible())
        return;
    // Queued so the resize runs after the layouts have taken in the shown or hidden widgets;
    // several calls before it runs resize once, since the first run clears the flag.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!heightStale || !isVisible())
                return;
            heightStale = false;
            // Only the height follows the content; the user's width is kept.
            resize(width(), sizeHint().height());
        },
        Qt::QueuedConnection);
}

void AiAutoLabelDialog::addSegmentationTab(QWidget *panel)
{
    tabs->addTab(panel, QStringLiteral("Click Segmentation"));
    // Every switch to any other page signals deactivation, including the switch to page 0 made by
    // updateSegmentationTab.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != 1)
            emit samPanelDeactivated();
    });
    updateSegmentationTab();
}

void AiAutoLabelDialog::showSegmentationTab()
{
    if (tabs->count() >= 2 && tabs->isTabVisible(1))
        tabs->setCurrentIndex(1);
}

void AiAutoLabelDialog::rescanAndFit()
{
    rescanModels();
    growWindowToFit(this);
}

void AiAutoLabelDialog::showEvent(QShowEvent *event)
{
    // Rescans before the base handler, so the list and any announced model are current when the
    // dialog appears.
    rescanAndFit();
    QDialog::showEvent(event);
    // Picks up height changes made while the dialog was hidden.
    if (heightStale)
        fitHeight();
}

void AiAutoLabelDialog::hideEvent(QHideEvent *event)
{
    // Hiding the dialog counts as leaving the click-segmentation panel as well.
    emit samPanelDeactivated();
    QDialog::hideEvent(event);
}

} // namespace Quillmark

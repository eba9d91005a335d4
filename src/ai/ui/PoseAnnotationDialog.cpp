/*
 * Runs a tool dialog for pose assistance: it picks a body or hand model, holds three thresholds,
 * and lists detected persons with their keypoints, whose visibility can be edited. showEvent and
 * selectMode go through refreshModels and onModeActivated, which emits modelSelected for a model
 * file that is not yet loaded. The main window answers with setLoadedPath, setModelKeypoints and
 * setModelReady, and after a run hands over results with setPersons. Row changes and visibility
 * clicks go back out as personSelected and keypointVisibilityChanged. updateButtons derives every
 * button's state from running, modelReady, loaded and persons, and each of those setters ends by
 * calling it.
 */
#include "ai/ui/PoseAnnotationDialog.h"

#include "ai/ui/AiDialogParts.h"
#include "ai/ModelsFolder.h"
#include "dialogs/KeypointTemplates.h"
#include "model/SettingsStores.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Quillmark {

namespace {

// Combo index of the Hand entry; refreshModels always adds Body first and Hand second.
constexpr int handIndex = 1;

const QString errorStyle = QStringLiteral("color: #ff5757;");

QString notFoundText(int modeIndex)
{
    return modeIndex == handIndex ? QStringLiteral("hand.onnx bulunamadı — Settings → Models → Hand")
                                  : QStringLiteral("body.onnx bulunamadı — Settings → Models → Body");
}

// The model configured under `key`, else `fileName` in the models folder;
// empty when neither exists.
QString findPoseModel(const QString &key, const QString &fileName)
{
    // The configured path is used only when it names an existing file; otherwise the default name
    // is looked for in the models folder itself, with no task subfolder.
    const QString configured = SettingsStores::resolveModelPath(key);
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString folder = resolveModelsDir();
    if (folder.isEmpty())
        return {};
    const QString candidate = folder + QLatin1Char('/') + fileName;
    return QFileInfo(candidate).isFile() ? candidate : QString();
}

// Visibility code 2 is visible, 1 occluded, and any other value shows as unlabeled in grey. The
// code is stored under UserRole in column 2, where cycleVisibility reads it back.
void setVisibilityCell(QTreeWidgetItem *item, int value)
{
    QString text = QStringLiteral("× Unlabeled");
    QColor colour(0x88, 0x88, 0x88);
    if (value == 2) {
        text = QStringLiteral("● Visible");
        colour = QColor(0x55, 0xc7, 0x72);
    } else if (value == 1) {
        text = QStringLiteral("○ Occluded");
        colour = QColor(0xff, 0xb2, 0x3f);
    }
    item->setText(2, text);
    item->setForeground(2, QBrush(colour));
    item->setData(2, Qt::UserRole, value);
}

QString personRow(int index, const PosePerson &person)
{
    // Counts keypoints with visibility above 0, so occluded ones count as labelled. Example: 17
    // keypoints with 12 labelled and a score of 0.873 give "Person 1     conf: 0.87     12/17 kp".
    qsizetype labelled = 0;
    for (const PoseKeypoint &keypoint : person.keypoints) {
        if (keypoint.visibility > 0)
            ++labelled;
    }
    return QStringLiteral("Person %1     conf: %2     %3/%4 kp")
        .arg(index + 1)
        .arg(double(person.score), 0, 'f', 2)
        .arg(labelled)
        .arg(person.keypoints.size());
}

// The keypoint table, which asks for room for a good part of a body's list.
class KeypointTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Keeps the base width but asks for 240 pixels of height; the constructor's min and max bound
    // it to 120–280.
    QSize sizeHint() const override { return {QTreeWidget::sizeHint().width(), 240}; }
};

} // namespace

QString PoseAnnotationDialog::keypointName(int index, int count)
{
    const QStringList &body = coco17KeypointNames();
    const QStringList &hand = hand21KeypointNames();
    // The name list is chosen only by the count matching a list's size; any other count gives
    // generic names, e.g. count 5 and index 3 give "kp 3".
    if (count == body.size() && index >= 0 && index < count)
        return body.at(index);
    if (count == hand.size() && index >= 0 && index < count)
        return hand.at(index);
    return QStringLiteral("kp %1").arg(index);
}

PoseAnnotationDialog::PoseAnnotationDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Pose Annotation"));
    setMinimumWidthFloor(this, 400);
    keepWrappedTextsWhole(this);
    setWindowFlags(windowFlags() | Qt::Tool);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *modelGroup = new QGroupBox(QStringLiteral("Model"), this);
    auto *modelLayout = new QVBoxLayout(modelGroup);
    modeCombo = new QComboBox(modelGroup);
    modeCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    modeCombo->setToolTip(QStringLiteral("Annotation type — Body (body.onnx) or Hand (hand.onnx)"));
    modelLayout->addWidget(modeCombo);
    modelLabel = new QLabel(modelGroup);
    modelLabel->setObjectName(QStringLiteral("mutedLabel"));
    // The error line names the model and where to set it: longer than the dialog is wide.
    modelLabel->setWordWrap(true);
    modelLabel->hide();
    modelLayout->addWidget(modelLabel);
    layout->addWidget(modelGroup);

    auto *thresholds = new QGroupBox(QStringLiteral("Thresholds"), this);
    auto *form = new QFormLayout(thresholds);
    form->setLabelAlignment(Qt::AlignRight);
    confSpin = thresholdSpin(0.05, 0.95, 0.25, thresholds);
    iouSpin = thresholdSpin(0.10, 0.90, 0.45, thresholds);
    kpConfSpin = thresholdSpin(0.05, 0.90, 0.30, thresholds);
    kpConfSpin->setToolTip(QStringLiteral("Bu değerin altındaki keypoint'ler 'Unlabeled' olarak işaretlenir"));
    form->addRow(QStringLiteral("Confidence:"), confSpin);
    form->addRow(QStringLiteral("NMS IoU:"), iouSpin);
    form->addRow(QStringLiteral("Keypoint Conf:"), kpConfSpin);
    layout->addWidget(thresholds);

    personsGroup = new QGroupBox(QStringLiteral("Detected Persons (0)"), this);
    auto *personsLayout = new QVBoxLayout(personsGroup);
    personsList = new QListWidget(personsGroup);
    personsList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Caps the person list at 110 pixels so the keypoint table keeps most of the room.
    personsList->setMaximumHeight(110);
    personsLayout->addWidget(personsList);
    layout->addWidget(personsGroup);

    keypointsGroup = new QGroupBox(QStringLiteral("Keypoints"), this);
    auto *keypointsLayout = new QVBoxLayout(keypointsGroup);
    keypointTree = new KeypointTree(keypointsGroup);
    keypointTree->setColumnCount(3);
    keypointTree->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Visibility")});
    keypointTree->setRootIsDecorated(false);
    keypointTree->setIndentation(0);
    // It opens 240 high (17 body keypoints in two screens); on a short screen
    // it gives way down to 120 and scrolls, so that the whole dialog fits.
    keypointTree->setMinimumHeight(120);
    keypointTree->setMaximumHeight(280);
    QHeaderView *header = keypointTree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(0, 28);
    header->resizeSection(2, 105);
    keypointsLayout->addWidget(keypointTree);
    layout->addWidget(keypointsGroup);

    progress = new QProgressBar(this);
    progress->hide();
    layout->addWidget(progress);

    auto *buttons = new QHBoxLayout;
    runCurrentButton = new QPushButton(QStringLiteral("Run Current"), this);
    runAllButton = new QPushButton(QStringLiteral("Run All"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    acceptButton = new QPushButton(QStringLiteral("Accept"), this);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(runCurrentButton);
    buttons->addWidget(runAllButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(acceptButton);
    buttons->addWidget(clearButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    auto *hint = new QLabel(
        QStringLiteral("<span style='color:#888'>Canvas'ta keypoint'ler sürüklenebilir. Sağ tık = visibility "
                       "döngüsü.</span>"),
        this);
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // At this point modelReady is false and loaded is empty, so both run buttons and Accept start
    // disabled.
    updateButtons();

    connect(modeCombo, &QComboBox::activated, this, &PoseAnnotationDialog::onModeActivated);
    connect(personsList, &QListWidget::currentRowChanged, this, &PoseAnnotationDialog::onPersonRowChanged);
    // itemClicked fires for every column; cycleVisibility acts only on column 2.
    connect(keypointTree, &QTreeWidget::itemClicked, this, &PoseAnnotationDialog::cycleVisibility);
    connect(runCurrentButton, &QPushButton::clicked, this, &PoseAnnotationDialog::runCurrentRequested);
    connect(runAllButton, &QPushButton::clicked, this, &PoseAnnotationDialog::runAllRequested);
    connect(cancelButton, &QPushButton::clicked, this, &PoseAnnotationDialog::cancelRequested);
    connect(acceptButton, &QPushButton::clicked, this, &PoseAnnotationDialog::acceptRequested);
    connect(clearButton, &QPushButton::clicked, this, &PoseAnnotationDialog::clearRequested);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
}

float PoseAnnotationDialog::confThreshold() const
{
    return float(confSpin->value());
}

float PoseAnnotationDialog::iouThreshold() const
{
    return float(iouSpin->value());
}

float PoseAnnotationDialog::keypointConfThreshold() const
{
    return float(kpConfSpin->value());
}

void PoseAnnotationDialog::refreshModels()
{
    // Both paths are looked up again on each call, so files added or changed in Settings are
    // picked up when the dialog is shown.
    const QString body = findPoseModel(QStringLiteral("models/body"), QStringLiteral("body.onnx"));
    const QString hand = findPoseModel(QStringLiteral("models/hand"), QStringLiteral("hand.onnx"));
    {
        const QSignalBlocker blocker(modeCombo);
        const int remembered = modeCombo->currentIndex();
        modeCombo->clear();
        // Each entry's data is its model path; an empty path marks a missing model, which
        // onModeActivated reports as an error.
        modeCombo->addItem(body.isEmpty() ? QStringLiteral("Body  (body.onnx bulunamadı)") : QStringLiteral("Body"),
                           body);
        modeCombo->addItem(hand.isEmpty() ? QStringLiteral("Hand  (hand.onnx bulunamadı)") : QStringLiteral("Hand"),
                           hand);
        // Restores the previous choice; on the first fill the index is -1, so Body is chosen.
        modeCombo->setCurrentIndex(remembered < 0 ? 0 : remembered);
    }
    // Announces the chosen mode only while nothing is loaded, so showing the dialog does not
    // reload a loaded model.
    if (loaded.isEmpty())
        onModeActivated(modeCombo->currentIndex());
}

void PoseAnnotationDialog::showEvent(QShowEvent *event)
{
    refreshModels();
    QDialog::showEvent(event);
}

void PoseAnnotationDialog::onModeActivated(int index)
{
    if (index < 0)
        return;
    const QString path = modeCombo->itemData(index).toString();
    // A missing model clears readiness and shows where to set it, which disables running.
    if (path.isEmpty()) {
        modelReady = false;
        showModelError(notFoundText(index));
        updateButtons();
        return;
    }
    // A different file is only requested; readiness stays as it was until the main window calls
    // setModelReady.
    if (path != loaded) {
        emit modelSelected(path);
        return;
    }
    // Back to the mode whose model is loaded.
    setModelReady(true);
}

void PoseAnnotationDialog::selectMode(const QString &mode)
{
    refreshModels();
    // Any mode other than "hand" selects Body.
    const int index = mode == QLatin1String("hand") ? handIndex : 0;
    {
        const QSignalBlocker blocker(modeCombo);
        modeCombo->setCurrentIndex(index);
    }
    // setCurrentIndex does not emit activated, so the handler is called directly.
    onModeActivated(index);
}

// Only stores the path and selects the matching entry silently; readiness and buttons change when
// setModelReady follows.
void PoseAnnotationDialog::setLoadedPath(const QString &path)
{
    loaded = path;
    for (int i = 0; i < modeCombo->count(); ++i) {
        if (modeCombo->itemData(i).toString() == path) {
            const QSignalBlocker blocker(modeCombo);
            modeCombo->setCurrentIndex(i);
            break;
        }
    }
}

void PoseAnnotationDialog::showModelError(const QString &text)
{
    modelLabel->setText(QStringLiteral("Hata: ") + text);
    modelLabel->setStyleSheet(errorStyle);
    modelLabel->show();
}

void PoseAnnotationDialog::setModelReady(bool ok, const QString &info)
{
    modelReady = ok;
    if (ok) {
        // The loaded model's own count: a body model need not find 17.
        const bool hand = modeCombo->currentIndex() == handIndex;
        // modelKeypoints comes from setModelKeypoints, which must run first; with none reported, a
        // hand model shows 21 and a body model 17.
        const int count = modelKeypoints > 0 ? modelKeypoints : hand ? 21 : 17;
        QString text;
        if (hand)
            text = QStringLiteral("Type: Hand Pose (%1 kp)").arg(count);
        else if (palmModel)
            text = QStringLiteral("Type: Body Pose (palm detector · %1 kp)").arg(count);
        else
            text = QStringLiteral("Type: Body Pose (YOLOv8-Pose · %1 kp)").arg(count);
        modelLabel->setText(text);
        modelLabel->setStyleSheet(QString());
        modelLabel->show();
    } else {
        showModelError(info);
    }
    updateButtons();
}

void PoseAnnotationDialog::setModelKeypoints(int count, bool palmDetector)
{
    // Only stores the values; the label shows them on the next setModelReady(true).
    modelKeypoints = count;
    palmModel = palmDetector;
}

void PoseAnnotationDialog::setProgress(int current, int total)
{
    showRunProgress(progress, current, total);
}

void PoseAnnotationDialog::setRunning(bool isRunning)
{
    running = isRunning;
    updateButtons();
}

void PoseAnnotationDialog::updateButtons()
{
    const bool canRun = !running && modelReady && !loaded.isEmpty();
    runCurrentButton->setEnabled(canRun);
    runAllButton->setEnabled(canRun);
    // Accept needs results to accept and no run going on, but not a ready model.
    acceptButton->setEnabled(!running && !persons.isEmpty());
    cancelButton->setVisible(running);
    // No other model while one runs.
    modeCombo->setEnabled(!running);
    fitMinimumWidth(this);
}

void PoseAnnotationDialog::setPersons(const QList<PosePerson> &shown)
{
    // The dialog keeps its own copy, which cycleVisibility edits in place.
    persons = shown;
    {
        const QSignalBlocker blocker(personsList);
        personsList->clear();
        for (qsizetype i = 0; i < persons.size(); ++i)
            personsList->addItem(personRow(int(i), persons[i]));
        personsGroup->setTitle(QStringLiteral("Detected Persons (%1)").arg(persons.size()));
    }
    if (persons.isEmpty()) {
        selectedPerson = -1;
        keypointTree->clear();
        keypointsGroup->setTitle(QStringLiteral("Keypoints"));
    } else {
        // Outside the blocker, so this emits currentRowChanged; onPersonRowChanged then runs and
        // emits personSelected(0).
        personsList->setCurrentRow(0);
        selectedPerson = 0;
        showPersonKeypoints(0);
    }
    updateButtons();
}

void PoseAnnotationDialog::clearPersons()
{
    persons.clear();
    selectedPerson = -1;
    {
        const QSignalBlocker blocker(personsList);
        // Blocked so clearing emits no personSelected(-1).
        personsList->clear();
    }
    keypointTree->clear();
    personsGroup->setTitle(QStringLiteral("Detected Persons (0)"));
    keypointsGroup->setTitle(QStringLiteral("Keypoints"));
    updateButtons();
}

void PoseAnnotationDialog::onPersonRowChanged(int row)
{
    // Row is -1 when the list has no current item; showPersonKeypoints treats that as no person.
    selectedPerson = row;
    showPersonKeypoints(row);
    emit personSelected(row);
}

void PoseAnnotationDialog::showPersonKeypoints(int index)
{
    keypointTree->clear();
    if (index < 0 || index >= persons.size()) {
        keypointsGroup->setTitle(QStringLiteral("Keypoints"));
        return;
    }
    keypointsGroup->setTitle(QStringLiteral("Keypoints — Person %1").arg(index + 1));
    const QList<PoseKeypoint> &keypoints = persons.at(index).keypoints;
    const int count = int(keypoints.size());
    QList<QTreeWidgetItem *> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, QString::number(i));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        // The keypoint index is stored in column 0 so cycleVisibility can map a clicked row back
        // to the person's keypoint.
        item->setData(0, Qt::UserRole, i);
        item->setText(1, keypointName(i, count));
        setVisibilityCell(item, keypoints.at(i).visibility);
        item->setToolTip(2, QStringLiteral("Klik: Visible → Occluded → Unlabeled"));
        rows.append(item);
    }
    keypointTree->addTopLevelItems(rows);
}

void PoseAnnotationDialog::cycleVisibility(QTreeWidgetItem *item, int column)
{
    if (!item || column != 2)
        return;
    const int kp = item->data(0, Qt::UserRole).toInt();
    const int current = item->data(2, Qt::UserRole).toInt();
    // Cycles 0 → 2 → 1 → 0, i.e. Unlabeled, Visible, Occluded; a stored 3 becomes 2.
    const int next = current == 0 ? 2 : current - 1;
    // The copy is changed only for a valid person and keypoint; the cell and the signal change
    // either way.
    if (selectedPerson >= 0 && selectedPerson < persons.size() && kp >= 0 &&
        kp < persons.at(selectedPerson).keypoints.size()) {
        persons[selectedPerson].keypoints[kp].visibility = next;
        if (QListWidgetItem *row = personsList->item(selectedPerson))
            row->setText(personRow(selectedPerson, persons.at(selectedPerson)));
    }
    setVisibilityCell(item, next);
    emit keypointVisibilityChanged(selectedPerson, kp, next);
}

void PoseAnnotationDialog::highlightKeypoint(int kpIndex)
{
    // Rows are added in keypoint order, so the keypoint index is also the row index.
    if (kpIndex < 0 || kpIndex >= keypointTree->topLevelItemCount())
        return;
    QTreeWidgetItem *item = keypointTree->topLevelItem(kpIndex);
    keypointTree->setCurrentItem(item);
    keypointTree->scrollToItem(item);
}

} // namespace Quillmark

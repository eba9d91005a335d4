// Status bar progress (counted or a bouncing busy sweep), the busy state of the
// bars while a background job runs, its Cancel, and the progress reports of
// workers.

#include "app/MainWindow.h"

#include "chrome/ToolBar.h"
#include "dialogs/Prompts.h"
#include "panels/ImageListPanel.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Quillmark {

namespace {

// How long a refusal stays on the status bar: long enough to be read.
constexpr int refusalShownMs = 3000;

} // namespace

void MainWindow::beginProgress(int maximum)
{
    progressBar->setVisible(true);
    if (maximum != 0) {
        if (busyTimer)
            busyTimer->stop();
        progressBar->setRange(0, maximum);
        progressBar->setValue(0);
        return;
    }
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    busyValue = 0;
    busyStep = 5;
    if (!busyTimer) {
        busyTimer = new QTimer(this);
        busyTimer->setInterval(25);
        connect(busyTimer, &QTimer::timeout, this, &MainWindow::bounceStep);
    }
    busyTimer->start();
}

void MainWindow::bounceStep()
{
    busyValue += busyStep;
    if (busyValue >= 100) {
        busyValue = 100;
        busyStep = -5;
    } else if (busyValue <= 0) {
        busyValue = 0;
        busyStep = 5;
    }
    progressBar->setValue(busyValue);
}

void MainWindow::setBusy(bool busy)
{
    // A read merges its result only when it ends: the project may be saved
    // meanwhile, by the button as by the keys.
    if (toolBar)
        toolBar->setBusy(busy, busy && jobKind == JobKind::Reads);
    if (imageListPanel)
        imageListPanel->setEnabled(!busy);
}

void MainWindow::endProgress()
{
    if (busyTimer)
        busyTimer->stop();
    progressBar->hide();
    progressBar->setValue(0);
}

void MainWindow::createJobCancelButton()
{
    jobCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    jobCancelButton->setObjectName(QStringLiteral("compactButton"));
    jobCancelButton->setToolTip(QStringLiteral("Stop waiting for this operation; its result is dropped"));
    // A click must not take the keyboard from the canvas.
    jobCancelButton->setFocusPolicy(Qt::NoFocus);
    jobCancelButton->hide();
    connect(jobCancelButton, &QPushButton::clicked, this, &MainWindow::cancelJob);
    statusBar()->addPermanentWidget(jobCancelButton, 0);
}

quint64 MainWindow::startJob(JobKind kind, std::function<void()> cancel)
{
    jobRunning = true;
    jobKind = kind;
    // A job that writes files is never stopped half way; the others always
    // may be, dropping (reads) or keeping (changes) what they did.
    jobCancel = kind == JobKind::Writes ? std::function<void()>() : std::move(cancel);
    if (kind != JobKind::Writes && !jobCancel)
        jobCancel = [] {};
    heldJobEnd = nullptr;
    setBusy(true);
    if (jobCancelButton)
        jobCancelButton->setVisible(bool(jobCancel));
    return ++jobTicket;
}

void MainWindow::finishJob()
{
    jobRunning = false;
    jobCancel = nullptr;
    heldJobEnd = nullptr;
    heldProgressText.clear();
    setBusy(false);
    endProgress();
    if (jobCancelButton)
        jobCancelButton->hide();
}

bool MainWindow::finishJob(quint64 ticket)
{
    // A job the user cancelled has ended already; another may run by now.
    if (!jobRunning || ticket != jobTicket)
        return false;
    finishJob();
    return true;
}

void MainWindow::endJob(quint64 ticket, const std::function<void()> &merge)
{
    if (!jobRunning || ticket != jobTicket)
        return;
    if (askingToQuit && jobKind == JobKind::Reads) {
        heldJobEnd = [this, ticket, merge] { endJob(ticket, merge); };
        return;
    }
    finishJob();
    if (merge)
        merge();
}

bool MainWindow::isJobCancellable() const
{
    return jobRunning && bool(jobCancel);
}

void MainWindow::cancelJob()
{
    if (!isJobCancellable())
        return;
    const std::function<void()> cancel = jobCancel;
    finishJob();
    statusBar()->showMessage(QStringLiteral("Cancelled."), 4000);
    cancel();
}

QString MainWindow::runningJobQuestion() const
{
    if (jobKind != JobKind::Changes || !aiBatch || !aiBatch->isRunning())
        return QStringLiteral("An operation is still running.\nQuit anyway? Its result will be dropped.");
    // A run over images has put its results into the project as they came:
    // stopped, they stay, and the question after this one saves them or not.
    const AiBatchRun::Summary &sofar = aiBatch->progress();
    return QStringLiteral("An AI run is still going: %1 of %2 image(s) done, %3 annotation(s) added.\n"
                          "Stop it and quit? The annotations added so far stay in the project.")
        .arg(sofar.done)
        .arg(sofar.total)
        .arg(sofar.added);
}

bool MainWindow::stopJobToClose()
{
    // A job that writes files must not have the process end under it.
    if (jobKind == JobKind::Writes) {
        Prompts::current().warning(this, QStringLiteral("Please Wait"),
                                   QStringLiteral("An operation is still running. Close the window when it has "
                                                  "finished."));
        return false;
    }
    // While the question is open the project stays as the question says: a
    // reading job's end and an AI run's results wait for the answer.
    askingToQuit = true;
    if (aiBatch)
        aiBatch->holdResults(true);
    const QMessageBox::StandardButton answer = Prompts::current().question(
        this, QStringLiteral("Quit"), runningJobQuestion(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    askingToQuit = false;
    const std::function<void()> held = std::exchange(heldJobEnd, nullptr);
    if (answer == QMessageBox::Yes)
        cancelJob();
    // Stopped, the run applies nothing more; going on, it applies what came.
    if (aiBatch)
        aiBatch->holdResults(false);
    if (answer == QMessageBox::Yes)
        return true;
    // The job goes on; one that ended meanwhile brings its result now.
    if (held)
        held();
    return false;
}

bool MainWindow::refuseWhileJobRuns()
{
    if (!jobRunning)
        return false;
    showRefusal(QStringLiteral("Please wait until the current operation has finished."));
    return true;
}

bool MainWindow::refuseWhileProjectChanges()
{
    // A job that merges its result when it ends leaves the project as it is
    // until then: saving meanwhile writes what the window shows.
    if (!jobRunning || jobKind == JobKind::Reads)
        return false;
    return refuseWhileJobRuns();
}

void MainWindow::showRefusal(const QString &text)
{
    statusBar()->showMessage(text, refusalShownMs);
    refusalText = text;
    refusalShown.start();
}

void MainWindow::showProgressText(const QString &text)
{
    const bool refusalOnShow = refusalShown.isValid() && !refusalShown.hasExpired(refusalShownMs)
        && statusBar()->currentMessage() == refusalText;
    if (!refusalOnShow) {
        heldProgressText.clear();
        statusBar()->showMessage(text);
        return;
    }
    heldProgressText = text;
    if (!refusalTimer) {
        refusalTimer = new QTimer(this);
        refusalTimer->setSingleShot(true);
        connect(refusalTimer, &QTimer::timeout, this, &MainWindow::showHeldProgressText);
    }
    refusalTimer->start(int(std::max<qint64>(0, refusalShownMs - refusalShown.elapsed())));
}

void MainWindow::showHeldProgressText()
{
    const QString text = std::exchange(heldProgressText, QString());
    if (text.isEmpty() || !jobRunning)
        return;
    // Another message has taken the refusal's place: the next report shows.
    const QString shown = statusBar()->currentMessage();
    if (!shown.isEmpty() && shown != refusalText)
        return;
    statusBar()->showMessage(text);
}

void MainWindow::applyProgress(ProgressKind kind, int current, int total, int offset)
{
    // A counted report always ends the busy sweep, or the timer would keep
    // overwriting the value it sets.
    if (busyTimer)
        busyTimer->stop();
    switch (kind) {
    case ProgressKind::ImageImport:
        progressBar->setValue(current);
        showProgressText(QStringLiteral("Importing %1 / %2…").arg(current).arg(total));
        break;
    case ProgressKind::DatasetImport:
    case ProgressKind::PackageImport:
        if (progressBar->maximum() != total)
            progressBar->setRange(0, total);
        progressBar->setValue(current);
        showProgressText(kind == ProgressKind::DatasetImport
                             ? QStringLiteral("Importing %1 / %2…").arg(current).arg(total)
                             : QStringLiteral("Loading images %1 / %2…").arg(current).arg(total));
        break;
    case ProgressKind::PackageExport:
        progressBar->setValue(current);
        showProgressText(QStringLiteral("Exporting %1 / %2…").arg(current).arg(total));
        break;
    case ProgressKind::PackageBranchOfExport:
        progressBar->setRange(0, total);
        progressBar->setValue(current);
        break;
    case ProgressKind::DatasetExport:
        if (offset + total != progressBar->maximum())
            progressBar->setRange(0, offset + total);
        progressBar->setValue(offset + current);
        break;
    }
}

ProgressCallback MainWindow::progressPoster(ProgressKind kind, int offset)
{
    // As the context of the queued call the window drops reports that come
    // after it has gone (a dropped job's worker may still be reading).
    MainWindow *window = this;
    return [window, kind, offset](int current, int total) {
        QMetaObject::invokeMethod(
            window, [window, kind, current, total, offset] { window->applyProgress(kind, current, total, offset); },
            Qt::QueuedConnection);
    };
}

} // namespace Quillmark

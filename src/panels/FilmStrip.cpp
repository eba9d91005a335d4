/*
 * A horizontal strip of thumbnails shows a sliding window of at most windowSize dataset entries
 * around the current image, scrolled by two chevron buttons and the mouse wheel. setDataset copies
 * the images into entries and an id-to-position map, keeping the cached thumbnails of unchanged
 * in-memory pictures, then rebuildWindow replaces the labels and asks the ThumbnailReader for
 * thumbnails, nearest to the current one first. Results come back through thumbnailArrived, keyed
 * by position in `shown`, which is why every rebuild first clears the reader. setCurrent only
 * rehighlights when the image is already in the window and rebuilds otherwise, and the event
 * filter turns left clicks on labels into imageSelected.
 */
#include "panels/FilmStrip.h"

#include "chrome/IconHelpers.h"
#include "panels/ThumbnailReader.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace Quillmark {

namespace {

// Every label gets this fixed size, and rebuildWindow also sizes the container by hand from
// labelWidth, so both must stay in step.
constexpr int labelWidth = 82;
constexpr int labelHeight = 70;
constexpr int stripHeight = 86;

// A navigation button as tall as the strip; with NoFocus a click does not take keyboard focus.
QPushButton *chevron(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("filmNavBtn"));
    button->setFixedSize(24, stripHeight);
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

FilmStrip::FilmStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("filmStrip"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(stripHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    leftButton = chevron(this);
    rightButton = chevron(this);
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container is not resized by the scroll area; rebuildWindow sets its width from the
    // labels it holds.
    scroll->setWidgetResizable(false);
    container = new QWidget;
    container->setFixedHeight(84);
    containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(8, 7, 8, 7);
    containerLayout->setSpacing(6);
    scroll->setWidget(container);

    layout->addWidget(leftButton);
    layout->addWidget(scroll, 1);
    layout->addWidget(rightButton);
    // Gives the chevrons their first icons; setDark only swaps those icons.
    setDark(false);

    reader = new ThumbnailReader(QSize(thumbWidth, thumbHeight), this);
    connect(reader, &ThumbnailReader::thumbnailRead, this, &FilmStrip::thumbnailArrived);

    QScrollBar *bar = scroll->horizontalScrollBar();
    // Each click pages by one viewport width; the scroll bar clamps the value at its ends.
    connect(leftButton, &QPushButton::clicked, this,
            [this, bar] { bar->setValue(bar->value() - scroll->viewport()->width()); });
    connect(rightButton, &QPushButton::clicked, this,
            [this, bar] { bar->setValue(bar->value() + scroll->viewport()->width()); });
    // Both signals are needed: the range changes when the container is resized, the value when the
    // user scrolls.
    connect(bar, &QScrollBar::valueChanged, this, &FilmStrip::updateChevrons);
    connect(bar, &QScrollBar::rangeChanged, this, &FilmStrip::updateChevrons);
    updateChevrons();
}

FilmStrip::~FilmStrip() = default;

int FilmStrip::thumbnailsLoading() const
{
    return reader->outstanding();
}

int FilmStrip::thumbnailsDropped() const
{
    return reader->staleAnswers();
}

void FilmStrip::setDark(bool value)
{
    dark = value;
    leftButton->setIcon(themedIcon(QStringLiteral(":/icons/chevron-left.svg"), 14, dark));
    rightButton->setIcon(themedIcon(QStringLiteral(":/icons/chevron-right.svg"), 14, dark));
}

// Ids not in the dataset give -1, which callers treat as "not in the strip".
int FilmStrip::indexOfImage(int imageId) const
{
    return indexMap.value(imageId, -1);
}

QList<int> FilmStrip::shownIds() const
{
    QList<int> ids;
    ids.reserve(shown.size());
    for (const Shown &s : shown)
        ids.append(s.imageId);
    return ids;
}

// Searches only the current window, so an image outside it gives null even if it is in the
// dataset.
QLabel *FilmStrip::thumbnailLabel(int imageId) const
{
    for (const Shown &s : shown) {
        if (s.imageId == imageId)
            return s.label;
    }
    return nullptr;
}

void FilmStrip::setDataset(const QList<ImageEntry> &images)
{
    // Thumbnails of in-memory pictures survive a reset when the picture is the
    // same, so each is scaled only once.
    const QList<Entry> previous = entries;
    // Old entries are found by id here, since positions may differ in the new list.
    const QHash<int, int> previousIndex = indexMap;

    entries.clear();
    indexMap.clear();
    start = 0;
    entries.reserve(images.size());
    indexMap.reserve(images.size());
    for (const ImageEntry &image : images) {
        Entry entry{image.id, image.filePath, nullptr};
        if (image.hasInMemoryImage()) {
            auto memory = std::make_shared<InMemory>();
            memory->image = image.image;
            // A decoded image is kept on its own; only without one are the encoded bytes and
            // stored form kept.
            if (memory->image.isNull()) {
                memory->encoded = image.imageData;
                memory->stored = image.storedBytes;
            }
            // An old thumbnail is reused if the image shares its cache key, the bytes share the
            // same buffer and size (the same data, not merely equal contents), or the stored form
            // is set and equal.
            const int old = previousIndex.value(image.id, -1);
            if (old >= 0 && previous.at(old).memory) {
                const InMemory &before = *previous.at(old).memory;
                const bool sameImage =
                    !memory->image.isNull() && before.image.cacheKey() == memory->image.cacheKey();
                const bool sameBytes = !memory->encoded.isEmpty()
                    && before.encoded.constData() == memory->encoded.constData()
                    && before.encoded.size() == memory->encoded.size();
                const bool sameStored = memory->stored && before.stored == memory->stored;
                if (sameImage || sameBytes || sameStored)
                    memory->thumbnail = before.thumbnail;
            }
            entry.memory = std::move(memory);
        }
        indexMap.insert(image.id, int(entries.size()));
        entries.append(std::move(entry));
    }
    // If the current image is no longer in the dataset, the window starts at the first entry.
    rebuildWindow(qMax(0, indexOfImage(current)));
}

void FilmStrip::rebuildWindow(int index)
{
    // Thumbnails of the old window that are not read yet never will be.
    reader->clear();

    // A click on a thumbnail can lead here from inside this strip's own event
    // filter, so the old labels are hidden now and deleted later.
    while (QLayoutItem *item = containerLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->removeEventFilter(this);
            widget->deleteLater();
        }
        delete item;
    }
    shown.clear();

    // With no entries the container just fills the viewport, and both chevrons end up disabled.
    const int n = int(entries.size());
    if (n == 0) {
        container->resize(scroll->viewport()->width(), container->height());
        updateChevrons();
        return;
    }

    // Centres the index where possible; near either end the window shifts instead of shrinking,
    // and with fewer entries than windowSize it spans them all (n = 3 gives start 0, end 3).
    start = std::clamp(index - windowSize / 2, 0, qMax(0, n - windowSize));
    const int end = qMin(n, start + windowSize);

    // Suspends repaints while the labels are added, so the container is painted once.
    container->setUpdatesEnabled(false);
    for (int i = start; i < end; ++i) {
        const Entry &entry = entries.at(i);
        auto *label = new QLabel(container);
        label->setObjectName(QStringLiteral("filmThumb"));
        label->setFixedSize(labelWidth, labelHeight);
        label->setAlignment(Qt::AlignCenter);
        label->setCursor(Qt::PointingHandCursor);
        label->setAttribute(Qt::WA_Hover);
        label->setToolTip(QFileInfo(entry.path).fileName());
        // The style sheet reads "active" to highlight the current thumbnail.
        label->setProperty("active", entry.imageId == current);
        label->installEventFilter(this);
        containerLayout->addWidget(label);
        // Shown at once (not on the layout's queued show), so the layout places
        // it before the current thumbnail is scrolled into view below.
        label->show();
        // entryIndex links the label back to its entry, so arriving thumbnails can be cached
        // there.
        shown.append({entry.imageId, entry.path, label, i});
    }
    // The stretch keeps the thumbnails packed to the left when they do not fill the viewport.
    containerLayout->addStretch(1);
    container->setUpdatesEnabled(true);

    // Three labels with margins 8 and 8 and spacing 6 give 16 + 246 + 12 = 274 pixels.
    const QMargins margins = containerLayout->contentsMargins();
    const int count = int(shown.size());
    const int spacing = count >= 2 ? containerLayout->spacing() * (count - 1) : 0;
    const int width = margins.left() + margins.right() + labelWidth * count + spacing;
    container->resize(qMax(width, scroll->viewport()->width()), container->height());

    if (QLabel *label = thumbnailLabel(current))
        scrollToLabel(label);
    updateChevrons();
    requestThumbnails();
}

void FilmStrip::requestThumbnails()
{
    // The current thumbnail and its neighbours first: they are the ones in view.
    const int count = int(shown.size());
    // indexOf gives -1 when the current image is not shown; clamping to 0 then favours the first
    // label.
    const int centre = std::max(0, int(shownIds().indexOf(current)));
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Stable sort by distance: five labels around centre 2 are requested as 2, 1, 3, 0, 4, the
    // lower index first on ties.
    std::stable_sort(order.begin(), order.end(),
                     [centre](int a, int b) { return std::abs(a - centre) < std::abs(b - centre); });

    for (int i : std::as_const(order)) {
        const Shown &s = shown.at(i);
        const Entry &entry = entries.at(s.entryIndex);
        const InMemory *memory = entry.memory.get();
        // A cached thumbnail is shown at once and not requested again.
        if (memory && !memory->thumbnail.isNull()) {
            s.label->setPixmap(memory->thumbnail);
            continue;
        }
        // The job gets its own references to the pixels: the entry's cached
        // thumbnail is written here, on this thread, when the result comes.
        ThumbnailReader::Source source;
        source.path = entry.path;
        if (memory) {
            source.image = memory->image;
            source.encoded = memory->encoded;
            source.stored = memory->stored;
        }
        // The request is keyed by the label's position in `shown`, the same key thumbnailArrived
        // receives.
        reader->request(i, source);
    }
}

void FilmStrip::thumbnailArrived(int shownIndex, const QImage &thumbnail)
{
    // Guards against an index that no longer fits the current window.
    if (shownIndex < 0 || shownIndex >= shown.size())
        return;
    const Shown &s = shown.at(shownIndex);
    // A null thumbnail leaves the label empty.
    if (thumbnail.isNull())
        return;
    const QPixmap pixmap = QPixmap::fromImage(thumbnail);
    s.label->setPixmap(pixmap);
    // Pictures read from files are not kept: the next window reads them again.
    if (InMemory *memory = entries[s.entryIndex].memory.get())
        memory->thumbnail = pixmap;
}

// Unpolish and polish make the style sheet apply the changed "active" property; setting the
// property alone does not restyle the label.
void FilmStrip::repolish(QLabel *label, bool active)
{
    label->setProperty("active", active);
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->update();
}

void FilmStrip::scrollToLabel(QLabel *label)
{
    // The label's geometry is only known once the layout has run.
    containerLayout->activate();
    // Keeps 6 pixels of horizontal margin around the label.
    scroll->ensureWidgetVisible(label, 6, 0);
}

void FilmStrip::setCurrent(int imageId)
{
    if (imageId == current)
        return;
    const int oldId = current;
    current = imageId;

    const int position = indexOfImage(imageId);
    if (position < 0) {
        // Nothing of the strip is shown (a video is): no thumbnail stays highlighted.
        if (QLabel *label = thumbnailLabel(oldId))
            repolish(label, false);
        return;
    }
    // Outside the window: rebuilding around the position also marks the new label active and
    // scrolls to it.
    if (position < start || position >= start + shown.size()) {
        rebuildWindow(position);
        return;
    }
    // Only the old and new current labels change style; the rest keep theirs.
    for (const Shown &s : std::as_const(shown)) {
        if (s.imageId == imageId || s.imageId == oldId)
            repolish(s.label, s.imageId == imageId);
    }
    if (QLabel *label = thumbnailLabel(imageId))
        scrollToLabel(label);
}

void FilmStrip::updateChevrons()
{
    const QScrollBar *bar = scroll->horizontalScrollBar();
    // Each chevron is enabled only while scrolling in its direction is still possible.
    leftButton->setEnabled(bar->value() > bar->minimum());
    rightButton->setEnabled(bar->value() < bar->maximum());
}

bool FilmStrip::eventFilter(QObject *watched, QEvent *event)
{
    // Only left presses on window labels are consumed; everything else goes on as usual.
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const auto it = std::find_if(shown.cbegin(), shown.cend(),
                                     [watched](const Shown &s) { return s.label == watched; });
        if (it != shown.cend()) {
            // The receiver may rebuild the window (and so `shown`) at once.
            const int imageId = it->imageId;
            emit imageSelected(imageId);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilmStrip::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = scroll->horizontalScrollBar();
    // Vertical wheel motion scrolls horizontally: turning the wheel down (negative delta) moves
    // towards later thumbnails.
    bar->setValue(bar->value() - event->angleDelta().y());
    event->accept();
}

} // namespace Quillmark

#include "swclock/SwClockList.h"

#include "shell/core/Language.h"
#include "swclock/core/SwClockFile.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <array>
#include <cstdio>

namespace {
constexpr int HintEdit = 221;
constexpr int HintList = 222;
constexpr int PageLabelTail = 223;

constexpr int LineFontPoints = 6;
// Each character of a line gets a cell of this width, whatever the font face,
// so that the values stay under their columns and between the separators.
constexpr int CharPitch = 5;
constexpr QPoint TextOffset { 2, 4 };
constexpr int ThickLineWidth = 2;
constexpr std::array<int, 2> ThickLines { 75, 238 };
constexpr std::array<int, 4> ThinLines { 109, 139, 275, 305 };
constexpr std::array<int, 4> Colons { 167, 197, 333, 363 };
constexpr int ColonTop = 3;

// Blanks of the format become zeros (leading zeros of the values), then the
// letters become the blanks between the values.
constexpr char LineFormat[] = "aaaaaa%2daaaa%2daaaa%2daaaa%2daaaa%2daaaaaaaa%2daaaa%2daaaa%2daaaa%2daaaa%2d";

class LineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return { option.rect.width(), TSwClockList::ItemHeight };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const QRect r = option.rect;
        painter->save();
        QFont font = option.font;
        font.setPointSize(LineFontPoints);
        font.setBold(true);
        painter->setFont(font);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QString text = index.data(Qt::DisplayRole).toString();
        // The line being edited shows its values in the edits alone: its own
        // digits and colons would peek out of the gaps between them.
        const auto *list = qobject_cast<const TSwClockList *>(widget);
        const bool underEdits = list && list->Editing() && index.row() == list->currentRow();
        if (underEdits)
            text.truncate(text.indexOf(QLatin1Char('.')) + 1);
        const int cellHeight = TSwClockList::ItemHeight - TextOffset.y();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QRect cell(r.left() + TextOffset.x() + static_cast<int>(i) * CharPitch,
                r.top() + TextOffset.y(), CharPitch + 2, cellHeight);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString(text[i]));
        }

        painter->setPen(QPen(Qt::black, ThickLineWidth, Qt::SolidLine, Qt::FlatCap));
        for (int x : ThickLines)
            painter->drawLine(QLineF(r.left() + x + 0.5, r.top(), r.left() + x + 0.5, r.top() + r.height()));
        painter->setPen(QPen(Qt::black, 1));
        for (int x : ThinLines)
            painter->drawLine(r.left() + x, r.top(), r.left() + x, r.top() + r.height() - 1);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        for (int x : Colons) {
            if (underEdits)
                break;
            const QRect cell(r.left() + x, r.top() + ColonTop, CharPitch, cellHeight);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QStringLiteral(":"));
        }
        painter->restore();
    }
};

// The modifiers that decide whether I and D act: not when Alt alone is held,
// which belongs to the window's shortcuts.
bool AltAlone(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::AltModifier;
}

// Shows the busy pointer while the list works on its file.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
} // namespace

QString LineText(int channel, const SwitchPoint &point)
{
    unsigned v[SwitchPointFieldCount];
    for (int f = 0; f < SwitchPointFieldCount; ++f)
        v[f] = point.*SwitchPointFields[f];
    char buffer[128];
    std::snprintf(
        buffer, sizeof buffer, LineFormat, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    for (char *c = buffer; *c; ++c) {
        if (*c == ' ')
            *c = '0';
        else if (*c == 'a')
            *c = ' ';
    }
    return QStringLiteral("Channel %1.").arg(channel + 1) + QString::fromLatin1(buffer);
}

QString PageLabelText(int currentPoint, int pointCount, const QString &tail)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%2d. of  %2d", currentPoint + 1, pointCount);
    return QString::fromLatin1(buffer) + QStringLiteral("     ") + tail;
}

std::uint16_t ReadFieldValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = value * 10 + static_cast<std::uint32_t>(text[i].unicode() - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

TEditStepElem::TEditStepElem(QWidget *owner)
    : QLineEdit(owner)
{
    setMaxLength(MaxLength);
    setFixedSize(Width, Height);
    QFont f = font();
    f.setPointSize(FontPoints);
    f.setBold(true);
    setFont(f);
    setStatusTip(GetLangText(HintEdit));
    connect(this, &QLineEdit::textChanged, this, &TEditStepElem::FitLimit);
}

void TEditStepElem::ShowValue(std::uint16_t value)
{
    const QString text = QString::number(value);
    setMaxLength(std::max<int>(MaxLength, static_cast<int>(text.size())));
    setText(text);
    // A value wider than the edit shows its start, not its last digits.
    if (!hasFocus())
        home(false);
}

void TEditStepElem::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        home(false);
}

// QLineEdit's limit cuts what is set as well as what is typed. Kept at the
// length of a longer value shown, it stops typing there and lets the value
// stand whole; deleting brings it back down to MaxLength.
void TEditStepElem::FitLimit()
{
    const int limit = std::max<int>(MaxLength, static_cast<int>(text().size()));
    if (limit == maxLength())
        return;
    // A new limit re-sets the text, which moves the cursor to the end.
    const int cursor = cursorPosition();
    setMaxLength(limit);
    setCursorPosition(cursor);
}

void TEditStepElem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit Message(WM_SWCLOCK_COMMITEDIT);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TSwClockList::TSwClockList(QWidget *owner)
    : QListWidget(owner)
{
    setItemDelegate(new LineDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStatusTip(GetLangText(HintList));
}

TSwClockList::~TSwClockList()
{
    for (auto &edit : edits_)
        delete edit.data();
}

void TSwClockList::CreatePageLabel()
{
    pageLabel_ = new QLabel(parentWidget());
    pageLabel_->move(PageLabelPos);
    pageLabel_->show();
    UpdatePageLabel();
}

void TSwClockList::CreateChannels(bool withEmptyPoint)
{
    SwitchTable table;
    if (withEmptyPoint)
        table = FreshTable();
    SetTable(std::move(table));
}

void TSwClockList::SetTable(SwitchTable table)
{
    // Open edits belong to a point of the table that goes.
    if (editing_) {
        for (auto &edit : edits_)
            edit->hide();
        editing_ = false;
        setEnabled(true);
    }
    table_ = std::move(table);
    currentPoint_ = std::min(currentPoint_, std::max(PointCount() - 1, 0));
    while (count() < ChannelCount)
        addItem(QString());
}

void TSwClockList::RefreshRows()
{
    // Channels without points (before a load or an insert fills them) show just their names.
    for (int c = 0; c < ChannelCount && c < count(); ++c)
        item(c)->setText(PointCount() > 0 ? LineText(c, table_.Channels[c][currentPoint_])
                                          : QStringLiteral("Channel %1.").arg(c + 1));
    UpdatePageLabel();
}

void TSwClockList::UpdatePageLabel()
{
    if (!pageLabel_)
        return;
    pageLabel_->setText(PageLabelText(currentPoint_, PointCount(), GetLangText(PageLabelTail)));
    pageLabel_->adjustSize();
}

void TSwClockList::InsertPoint()
{
    if (PointCount() >= MaxPointCount)
        return;
    for (auto &channel : table_.Channels)
        channel.insert(channel.begin() + currentPoint_, SwitchPoint {});
    RefreshRows();
}

void TSwClockList::DeletePoint()
{
    if (PointCount() <= 1)
        return;
    for (auto &channel : table_.Channels)
        channel.erase(channel.begin() + currentPoint_);
    if (currentPoint_ > PointCount() - 1)
        currentPoint_ = PointCount() - 1;
    RefreshRows();
}

void TSwClockList::NextPoint()
{
    if (currentPoint_ >= PointCount() - 1)
        return;
    ++currentPoint_;
    RefreshRows();
}

void TSwClockList::PreviousPoint()
{
    if (currentPoint_ <= 0)
        return;
    --currentPoint_;
    RefreshRows();
}

void TSwClockList::SetChannelPoint(int channel, int index, const SwitchPoint &point)
{
    table_.Channels[channel][index] = point;
}

void TSwClockList::HandleMessage(int messageId)
{
    if (messageId == WM_SWLIST_DELETEPOINT)
        DeletePoint();
    else if (messageId == WM_SWLIST_INSERTPOINT)
        InsertPoint();
}

void TSwClockList::BeginEdit()
{
    // Without channel lines or points there is nothing to edit.
    if (count() == 0 || PointCount() == 0)
        return;
    setEnabled(false);
    editing_ = true;
    if (currentRow() < 0)
        setCurrentRow(0);
    const int channel = currentRow();
    const QRect itemRect = visualItemRect(item(channel));
    const SwitchPoint point = table_.Channels[channel][currentPoint_];
    QWidget *window = parentWidget();
    const int top = y() + itemRect.top() + EditTopOffset;
    for (int f = 0; f < SwitchPointFieldCount; ++f) {
        if (!edits_[f]) {
            edits_[f] = new TEditStepElem(window);
            connect(edits_[f], &TEditStepElem::Message, this, &TSwClockList::EditMessage);
        }
        TEditStepElem *edit = edits_[f];
        edit->move(x() + EditLefts[f], top);
        edit->ShowValue(point.*SwitchPointFields[f]);
        edit->setEnabled(true);
        edit->show();
        edit->raise();
    }
    // Tab walks the edits in field order, whatever was created in between.
    for (int f = 1; f < SwitchPointFieldCount; ++f)
        QWidget::setTabOrder(edits_[f - 1], edits_[f]);
    // Typing replaces the value, as it does in the fields Tab reaches.
    edits_[0]->setFocus();
    edits_[0]->selectAll();
    viewport()->update();
}

void TSwClockList::CommitEdit()
{
    if (!editing_)
        return;
    SwitchPoint point;
    for (int f = 0; f < SwitchPointFieldCount; ++f)
        point.*SwitchPointFields[f] = ReadFieldValue(edits_[f]->text());
    const int channel = std::max(currentRow(), 0);
    table_.Channels[channel][currentPoint_] = point;
    for (auto &edit : edits_)
        edit->hide();
    editing_ = false;
    setEnabled(true);
    RefreshRows();
    setFocus();
}

void TSwClockList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        BeginEdit();
        event->accept();
        return;
    case Qt::Key_I:
        if (!AltAlone(event->modifiers()))
            InsertPoint();
        break;
    case Qt::Key_D:
        if (!AltAlone(event->modifiers()))
            DeletePoint();
        break;
    case Qt::Key_PageUp:
        PreviousPoint();
        event->accept();
        return;
    case Qt::Key_PageDown:
        NextPoint();
        event->accept();
        return;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}

void TSwClockList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    BeginEdit();
}

bool TSwClockList::LoadFromFile(const QString &fileName, QString *error)
{
    BusyCursor busy;
    // Read-only access is enough, so a write-protected file still loads.
    const LimitedRead read = ReadSwitchTimFile(fileName);
    switch (read.Failure) {
    case ReadFailure::None:
        SetTable(DecodeSwitchTim(read.Bytes));
        return false;
    case ReadFailure::CannotOpen:
    // A folder in the way is met like a missing file: the window opens on a
    // fresh table, and a save then says why it cannot write there.
    case ReadFailure::Directory:
        return true;
    case ReadFailure::NotAFile:
    case ReadFailure::ReadFailed:
        break;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(fileName, read.Reason);
    return false;
}

QString TSwClockList::SaveToFile(const QString &fileName) const
{
    BusyCursor busy;
    return SaveSwitchTimFile(fileName, table_);
}

#include "progflow/MyList.h"

#include "widgets/Bitmaps.h"

#include <QAbstractListModel>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QValidator>

// Holds the steps; rows have no data of their own, the list draws them.
class StepModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(steps.size());
    }
    QVariant data(const QModelIndex &, int) const override { return {}; }

    void Insert(int row, const ProgramStep &step)
    {
        beginInsertRows({}, row, row);
        steps.insert(steps.begin() + row, step);
        endInsertRows();
    }
    void Remove(int row)
    {
        beginRemoveRows({}, row, row);
        steps.erase(steps.begin() + row);
        endRemoveRows();
    }
    void Reset(std::vector<ProgramStep> replacement)
    {
        beginResetModel();
        steps = std::move(replacement);
        endResetModel();
    }

    std::vector<ProgramStep> steps;
};

namespace {

// The list's frame, drawn once more over the list. At a fractional scale
// (1.5) the viewport's edges fall between device pixels and are rounded
// outward, so the viewport covers the frame's right and bottom lines.
class FrameOverlay : public QWidget {
public:
    explicit FrameOverlay(TMyList *list)
        : QWidget(list)
        , list_(list)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(list->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        list_->DrawFrame(painter);
    }

private:
    TMyList *list_;
};

class StepDelegate : public QStyledItemDelegate {
public:
    explicit StepDelegate(TMyList *list)
        : QStyledItemDelegate(list)
        , list_(list)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        list_->DrawStep(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return { TMyList::Width, TMyList::ItemHeight };
    }

private:
    TMyList *list_;
};

} // namespace

// Limits what the user types, as a one-line edit with a maximum length
// does, without cutting a longer value shown from the step: QLineEdit's own
// limit truncates setText, and 300 seconds from a file must show as 300.
// An edit is taken when its result fits, or when it shortens a text that is
// already too long; the step's own values always show.
//
// QLineEdit undoes a rejected edit only when the text before it counted as
// valid, so the text the program sets must never be rejected: a value shown
// whole would otherwise let every following keystroke through.
class TypedLengthLimit : public QValidator {
public:
    TypedLengthLimit(int maxLength, QLineEdit *edit)
        : QValidator(edit)
        , maxLength_(maxLength)
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { current_ = text; });
    }
    State validate(QString &input, int &) const override
    {
        if (input.size() <= maxLength_)
            return Acceptable;
        if (showing_ || input.size() < current_.size())
            return Intermediate;
        return Invalid;
    }
    // Shows text whole, whatever its length.
    void Show(QLineEdit *edit, const QString &text)
    {
        showing_ = true;
        edit->setText(text);
        showing_ = false;
    }

private:
    int maxLength_;
    bool showing_ = false;
    QString current_;
};

namespace {

QFont SmallBoldFont(QFont font)
{
    font.setPointSize(TMyList::FontPointSize);
    font.setBold(true);
    return font;
}

} // namespace

TTimeEdit::TTimeEdit(TMyList *owner, StepField field)
    : QLineEdit(owner->viewport())
    , fieldNo_(field)
{
    const auto slot = static_cast<std::size_t>(field) - 1;
    setFixedSize(TMyList::EditWidth, TMyList::EditHeight);
    setFont(SmallBoldFont(font()));
    limit_ = new TypedLengthLimit(field == StepField::Milliseconds ? 1 : 2, this);
    setValidator(limit_);
    setTextMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(dark); padding: 0px; }"));
    move(TMyList::TimeLeft + TMyList::EditOffsets[slot], TMyList::CellTop);
    hide();
    // Only what the user types counts as a change; showing a step's values
    // in the editors does not modify the program.
    connect(this, &QLineEdit::textEdited, owner,
        [owner, field](const QString &text) { owner->EditorEdited(field, text); });
}

void TTimeEdit::ShowValue(const QString &text)
{
    limit_->Show(this, text);
    // A value wider than the editor shows its start, not its last digits.
    if (!hasFocus())
        home(false);
}

void TTimeEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        home(false);
}

TMyList::TMyList(QWidget *owner)
    : QListView(owner)
    , model_(new StepModel(this))
    , ledOn_(LoadBitmap(Bitmap::LedOn))
    , ledOff_(LoadBitmap(Bitmap::LedOff))
{
    for (int d = 0; d < 10; ++d)
        digits_[static_cast<std::size_t>(d)] = LoadBitmap(Bitmap::Digit0 + d);
    for (int f = 1; f <= 4; ++f)
        edits_[static_cast<std::size_t>(f - 1)] = new TTimeEdit(this, static_cast<StepField>(f));
    setModel(model_);
    setItemDelegate(new StepDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(SmallBoldFont(font()));
    setFixedSize(Width, Height);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    setPalette(pal);
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { SyncEditors(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { SyncEditors(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SyncEditors(); });
    frameOverlay_ = new FrameOverlay(this);
    frameOverlay_->raise();
}

TMyList::~TMyList() = default;

void TMyList::InsertStep(int index, const ProgramStep &step)
{
    if (index < 0 || index > StepCount())
        return;
    modified_ = true;
    model_->Insert(index, step);
}

int TMyList::AddStep(const ProgramStep &step)
{
    modified_ = true;
    model_->Insert(StepCount(), step);
    return StepCount() - 1;
}

void TMyList::DeleteStep(int index)
{
    if (SelectedIndex() < 0 || index < 0 || index > StepCount() - 1)
        return;
    model_->Remove(index);
    modified_ = true;
    if (StepCount() == 0) {
        HideEditors();
        SetSelectedIndex(-1);
        return;
    }
    SetSelectedIndex(index < StepCount() ? index : StepCount() - 1);
}

void TMyList::ClearSteps()
{
    model_->Reset({});
    SetSelectedIndex(-1);
    HideEditors();
    modified_ = true;
}

void TMyList::ReplaceSteps(std::vector<ProgramStep> steps)
{
    model_->Reset(std::move(steps));
    SetSelectedIndex(-1);
    HideEditors();
    modified_ = true;
}

int TMyList::StepCount() const
{
    return static_cast<int>(model_->steps.size());
}

ProgramStep &TMyList::Step(int index)
{
    return model_->steps.at(static_cast<std::size_t>(index));
}

const ProgramStep &TMyList::Step(int index) const
{
    return model_->steps.at(static_cast<std::size_t>(index));
}

const std::vector<ProgramStep> &TMyList::Steps() const
{
    return model_->steps;
}

int TMyList::SelectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TMyList::SetSelectedIndex(int index)
{
    if (index < 0 || index >= StepCount()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::ClearAndSelect);
    }
    SyncEditors();
}

void TMyList::RepaintSteps()
{
    SyncEditors();
    viewport()->update();
}

void TMyList::SetPaintEnabled(bool enabled)
{
    paintEnabled_ = enabled;
    if (enabled)
        viewport()->update();
}

TTimeEdit *TMyList::TimeEdit(StepField field) const
{
    return edits_[static_cast<std::size_t>(field) - 1];
}

void TMyList::DrawStep(QPainter &painter, int index, const QRect &rect, bool selected) const
{
    if (!paintEnabled_ || index < 0 || index >= StepCount())
        return;
    painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
    const int left = rect.left();
    const int top = rect.top() + CellTop;

    const std::array<int, 5> cells = StepNumberCells(static_cast<std::int64_t>(index) + 1);
    for (int p = 0; p < 5; ++p)
        painter.drawImage(left + DigitLeft + DigitPitch * p, top,
            digits_[static_cast<std::size_t>(cells[static_cast<std::size_t>(p)])]);

    const ProgramStep &step = Step(index);
    for (int b = 0; b < 8; ++b)
        painter.drawImage(left + LedLeft + 1 + LedPitch * b, top, (step.Pattern >> b) & 1 ? ledOn_ : ledOff_);

    // The selected step's durations are shown by the editors lying over them.
    if (selected)
        return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    for (int f = 1; f <= 4; ++f) {
        const int x = left + TimeLeft + TextOffsets[static_cast<std::size_t>(f - 1)];
        painter.drawText(QRect(x, top, rect.right() - x, rect.bottom() - top), Qt::AlignLeft | Qt::AlignTop,
            QString::number(FieldOf(step, static_cast<StepField>(f))));
    }
}

void TMyList::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = indexAt(pos).row();
    if (event->button() == Qt::LeftButton && index >= 0 && index < StepCount() && pos.x() > LedLeft) {
        modified_ = true;
        const int bit = LedColumnAt(pos.x());
        if (bit <= 7) {
            Step(index).Pattern ^= static_cast<std::uint8_t>(1u << bit);
            viewport()->update(visualRect(model_->index(index)));
        }
    }
    QListView::mousePressEvent(event);
}

void TMyList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second press soon after the first arrives as a double click, which
    // the item view would take for activation; it is a press like any other.
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
        event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
        event->pointingDevice());
    press.setTimestamp(event->timestamp());
    mousePressEvent(&press);
    event->setAccepted(press.isAccepted());
}

void TMyList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    SyncEditors();
}

void TMyList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    SyncEditors();
}

void TMyList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (frameOverlay_)
        frameOverlay_->setGeometry(rect());
    SyncEditors();
}

void TMyList::EditorEdited(StepField field, const QString &text)
{
    const int selected = SelectedIndex();
    if (selected < 0)
        return;
    modified_ = true;
    FieldOf(Step(selected), field) = ReadEditorNumber(text);
}

void TMyList::HideEditors()
{
    editsHidden_ = true;
    for (TTimeEdit *edit : edits_)
        edit->hide();
}

void TMyList::SyncEditors()
{
    const int selected = SelectedIndex();
    if (selected < 0) {
        HideEditors();
        return;
    }
    editsHidden_ = false;
    // A selected row scrolled out of view takes its editors out of view too.
    const int top = visualRect(model_->index(selected)).top() + CellTop;
    const ProgramStep &step = Step(selected);
    for (TTimeEdit *edit : edits_) {
        edit->move(edit->x(), top);
        const QString text = QString::number(FieldOf(step, edit->FieldNo()));
        if (edit->text() != text)
            edit->ShowValue(text);
        edit->show();
    }
}

#pragma once

#include "swclock/core/SwitchPoint.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

#include <QLabel>

// Messages the switch clock window sends to its list.
constexpr int WM_SWLIST_DELETEPOINT = 0x466;
constexpr int WM_SWLIST_INSERTPOINT = 0x467;
// Sent by a field edit to its window when Enter is pressed in it.
constexpr int WM_SWCLOCK_COMMITEDIT = 0x465;

// The line of channel (0-based) showing one point: every value with at least
// two digits, wider values widening the line.
QString LineText(int channel, const SwitchPoint &point);

// The counter above the list: index shown (0-based) and count, then the tail text.
QString PageLabelText(int currentPoint, int pointCount, const QString &tail);

// A field edit's text as a value: leading blanks and one sign allowed, digits up
// to the first other character, nothing readable gives 0; the low 16 bits count.
std::uint16_t ReadFieldValue(const QString &text);

// One of the ten small edits of a line; Enter commits the whole line.
class TEditStepElem : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int MaxLength = 2;
    static constexpr int Width = 22;
    static constexpr int Height = 21;
    static constexpr int FontPoints = 8;

    explicit TEditStepElem(QWidget *owner);

    // Shows a field's value whole, however many digits it has; only what the
    // user types is held to MaxLength characters.
    void ShowValue(std::uint16_t value);

signals:
    void Message(int messageId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void FitLimit();
};

// The switch points of the eight channels and their editor: eight lines, one
// per channel, each showing that channel's point at CurrentPoint.
class TSwClockList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int ItemHeight = 22;
    static constexpr QPoint PageLabelPos { 20, 10 };
    static constexpr int EditTopOffset = 3;
    static constexpr std::array<int, SwitchPointFieldCount> EditLefts { 86, 116, 146, 176, 206, 252, 282, 312,
        342, 372 };

    explicit TSwClockList(QWidget *owner);
    ~TSwClockList() override;

    void CreatePageLabel();
    void CreateChannels(bool withEmptyPoint);
    void RefreshRows();
    void UpdatePageLabel();
    void InsertPoint();
    void DeletePoint();
    void NextPoint();
    void PreviousPoint();
    void BeginEdit();
    void CommitEdit();

    // WM_SWLIST_DELETEPOINT and WM_SWLIST_INSERTPOINT; others are ignored.
    void HandleMessage(int messageId);

    // The table is the one source of the count: 1 after construction, 0 only
    // between CreateChannels(false) and the first insert.
    int PointCount() const { return table_.PointCount(); }
    int CurrentPoint() const { return currentPoint_; }
    SwitchPoint ChannelPoint(int channel, int index) const { return table_.Channels[channel][index]; }
    void SetChannelPoint(int channel, int index, const SwitchPoint &point);
    const SwitchTable &Table() const { return table_; }
    bool Editing() const { return editing_; }

    QLabel *PageLabel() const { return pageLabel_; }
    // The ten field edits in field order; null before the first edit.
    TEditStepElem *FieldEdit(int field) const { return edits_[field]; }

    // Not-loaded flag: true when the file cannot be opened or is a directory
    // (the list is then unchanged). Something else that is no file (a FIFO, a
    // device) or a read error after the open returns false and leaves the
    // reason in error; the list is then unchanged too.
    bool LoadFromFile(const QString &fileName, QString *error);
    // Empty on success, else the reason; a failed save leaves the old file as it was.
    QString SaveToFile(const QString &fileName) const;

signals:
    // A field edit's message to the window (WM_SWCLOCK_COMMITEDIT).
    void EditMessage(int messageId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void SetTable(SwitchTable table);

    SwitchTable table_ = FreshTable();
    int currentPoint_ = 0;
    bool editing_ = false;
    QPointer<QLabel> pageLabel_;
    std::array<QPointer<TEditStepElem>, SwitchPointFieldCount> edits_ {};
};

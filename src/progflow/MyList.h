#pragma once

#include "progflow/core/ProgramStep.h"
#include "progflow/core/StepSource.h"

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <array>
#include <vector>

class TMyList;
class StepModel;
class TypedLengthLimit;

// One of the four duration editors that sit over the selected step.
class TTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    TTimeEdit(TMyList *owner, StepField field);
    StepField FieldNo() const { return fieldNo_; }
    // Shows a value of the step whole, even where it is longer than what
    // may be typed.
    void ShowValue(const QString &text);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    StepField fieldNo_;
    TypedLengthLimit *limit_ = nullptr;
};

// The steps of one program, drawn as step number, eight LEDs and the four
// duration fields per row. A press on an LED flips that channel; the
// selected step's durations are edited in place.
class TMyList : public QListView, public StepSource {
    Q_OBJECT
public:
    static constexpr int ItemHeight = 21;
    static constexpr int Width = 330;
    static constexpr int Height = 256;
    static constexpr int DigitLeft = 4;
    static constexpr int DigitPitch = 10;
    static constexpr int LedLeft = LedColumnLeft;
    static constexpr int LedPitch = LedColumnPitch;
    static constexpr int TimeLeft = 175;
    static constexpr int CellTop = 2;
    // Editor x and text x of each duration field, from TimeLeft.
    static constexpr std::array<int, 4> EditOffsets { 20, 50, 80, 110 };
    static constexpr std::array<int, 4> TextOffsets { 22, 52, 82, 112 };
    static constexpr int EditWidth = 20;
    static constexpr int EditHeight = 17;
    static constexpr int FontPointSize = 6;

    explicit TMyList(QWidget *owner = nullptr);
    ~TMyList() override;

    void InsertStep(int index, const ProgramStep &step);
    int AddStep(const ProgramStep &step);
    void DeleteStep(int index);
    void ClearSteps();
    // Replaces the whole program at once, as a file read does; no selection.
    void ReplaceSteps(std::vector<ProgramStep> steps);

    int StepCount() const override;
    ProgramStep &Step(int index);
    const ProgramStep &Step(int index) const override;
    const std::vector<ProgramStep> &Steps() const;

    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // Redraws after steps were changed in place, editors included.
    void RepaintSteps();

    const QString &FileName() const { return fileName_; }
    void SetFileName(const QString &name) { fileName_ = name; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    bool PaintEnabled() const { return paintEnabled_; }
    void SetPaintEnabled(bool enabled);
    bool RepeatProgram() const override { return repeatProgram_; }
    void SetRepeatProgram(bool repeat) { repeatProgram_ = repeat; }
    bool EditsHidden() const { return editsHidden_; }

    TTimeEdit *TimeEdit(StepField field) const;

    // Draws item index into rect: used by the item delegate.
    void DrawStep(QPainter &painter, int index, const QRect &rect, bool selected) const;
    // Draws the list's frame with painter, in the list's coordinates.
    void DrawFrame(QPainter &painter) { drawFrame(&painter); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TTimeEdit;
    void EditorEdited(StepField field, const QString &text);
    void SyncEditors();
    void HideEditors();

    StepModel *model_;
    QString fileName_;
    bool modified_ = false;
    bool paintEnabled_ = true;
    bool repeatProgram_ = false;
    bool editsHidden_ = false;
    QImage ledOn_;
    QImage ledOff_;
    std::array<QImage, 10> digits_;
    std::array<TTimeEdit *, 4> edits_ {};
    QWidget *frameOverlay_ = nullptr;
};

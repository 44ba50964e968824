#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

// Chooses the parallel port the relay board hangs on. OK stores the choice;
// Cancel, the close button and Escape leave everything as it was.
class TConfigForm : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize ClientSize { 269, 144 };
    static constexpr QPoint LabelPos { 16, 32 };
    static constexpr QRect OKButRect { 96, 104, 75, 25 };
    static constexpr QRect CancelButRect { 176, 104, 75, 25 };
    static constexpr QRect LPT1Rect { 96, 32, 113, 17 };
    static constexpr QRect LPT2Rect { 96, 56, 113, 17 };

    explicit TConfigForm(QWidget *owner = nullptr);

    QPushButton *OKBut() const { return okBut_; }
    QPushButton *CancelBut() const { return cancelBut_; }
    QRadioButton *LPT1() const { return lpt1_; }
    QRadioButton *LPT2() const { return lpt2_; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OKButClick();

    QPushButton *okBut_;
    QPushButton *cancelBut_;
    QRadioButton *lpt1_;
    QRadioButton *lpt2_;
};

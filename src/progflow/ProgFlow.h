/*
 * Declares the dialog for editing a step program: its layout constants, commands, child widgets
 * and file handling. Menu actions and buttons are public pointers beside the command methods,
 * while the step list and the player are reached through accessors. File work is layered: the
 * choosers yield a path, ReadProgram and WriteProgram take one, and RunFile does the transfer on
 * another thread.
 */
#pragma once

#include "progflow/core/ProgramStep.h"

#include <QDialog>
#include <QPoint>
#include <QSize>

// Forward declarations are enough, since the class holds and returns these types only as pointers;
// code that calls into them needs their own headers.
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class TMyList;
class TPlayer;

// The program flow window: a step list to edit, the File and Edit commands,
// and the player.
class TProgramFlow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize OuterSize { 455, 430 };
    static constexpr int TopStripHeight = 2;
    static constexpr int StatusBarHeight = 20;
    static constexpr QPoint StepHeaderPos { 20, 20 };
    static constexpr QPoint ChannelHeaderPos { 77, 20 };
    static constexpr QPoint TimeHeaderPos { 205, 20 };
    static constexpr QPoint StepListPos { 10, 50 };
    static constexpr QPoint PlayerPanelPos { 10, 310 };
    // At x 357 a width of 75 ends at 432, inside the 455 of OuterSize, so widening the buttons by
    // more than 23 needs a wider window as well.
    static constexpr QSize ButtonSize { 75, 25 };
    static constexpr QPoint InfoButPos { 357, 10 };
    // From Info to Delete the buttons follow at a pitch of 40, which leaves 15 between buttons 25
    // high; Cut starts a second group 70 below Delete.
    static constexpr QPoint InsertButPos { 357, 50 };
    static constexpr QPoint AddButPos { 357, 90 };
    static constexpr QPoint DeleteButPos { 357, 130 };
    static constexpr QPoint CutButPos { 357, 200 };
    static constexpr QPoint CopyButPos { 357, 240 };
    static constexpr QPoint PasteButPos { 357, 280 };
    static constexpr int NewProgramSteps = 5;

    explicit TProgramFlow(QWidget *owner);
    ~TProgramFlow() override;

    bool QuerySave(bool ask, bool alwaysDialog);

    void New();
    void Open();
    void Save();
    void SaveAs();
    void Insert();
    void Add();
    void Delete();
    void Cut();
    void Copy();
    void Paste();
    void Information();

    TMyList *StepList() const { return stepList_; }
    TPlayer *PlayerPanel() const { return playerPanel_; }
    QWidget *ClientArea() const { return client_; }
    QMenuBar *MainMenu() const { return mainMenu_; }
    QString BaseCaption() const { return baseCaption_; }

    QAction *NewMenu = nullptr;
    QAction *OpenMenu = nullptr;
    QAction *SaveMenu = nullptr;
    QAction *SaveAsMenu = nullptr;
    QAction *CloseProgFlowMenu = nullptr;
    QAction *CutMenu = nullptr;
    QAction *CopyMenu = nullptr;
    QAction *PasteMenu = nullptr;
    QPushButton *InfoBut = nullptr;
    QPushButton *InsertBut = nullptr;
    QPushButton *AddBut = nullptr;
    QPushButton *DeleteBut = nullptr;
    QPushButton *CutBut = nullptr;
    QPushButton *CopyBut = nullptr;
    QPushButton *PasteBut = nullptr;
    QLabel *StepHeader = nullptr;
    QLabel *ChannelHeader = nullptr;
    QLabel *TimeHeader = nullptr;
    QStatusBar *StatusBar = nullptr;

public slots:
    // QDialog's close event calls reject() on a visible dialog, so closing the window by its frame
    // comes through here too, and a dialog still visible afterwards stays open.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool IsEditShortcut(const QKeyEvent &key) const;
    void BuildMenu();
    void BuildControls();
    void SetTexts();
    void UpdateFileMenu();
    void SetFileCaption(const QString &fileName);
    void EndRunAtClose();

    bool ChooseFile(const QString &title, bool saving, QString &path);
    bool ChooseOpenFile(QString &path);
    bool ChooseSaveFile(QString &path);
    // Reads or writes the program on the file thread while this thread serves
    // only its requests; on failure *error says why.
    bool RunFile(const QString &path, bool writing, QString *error);
    bool ReadProgram(const QString &path);
    bool WriteProgram(const QString &path);
    bool SaveProgram(bool alwaysDialog);

    QString baseCaption_;
    // Held by value, so it does not depend on any entry of the list; until something is assigned
    // it is pattern 0 with no duration.
    ProgramStep clipStep_;
    QMenuBar *mainMenu_ = nullptr;
    QMenu *fileMenu_ = nullptr;
    QMenu *editMenu_ = nullptr;
    QWidget *client_ = nullptr;
    TMyList *stepList_ = nullptr;
    TPlayer *playerPanel_ = nullptr;
};

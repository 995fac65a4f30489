#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The answers to the save question.
enum class TSaveAnswer { Yes, No, Cancel };
// The answers when the site file was changed by another program: read it
// again, save the window's version over it, save the window's version
// elsewhere, or decide later.
enum class TChangedAnswer { Reload, Keep, SaveAs, Cancel };
// The answers when a file is to be copied to a name that is taken: write
// over the file there, copy under the next free name, or copy nothing.
enum class TNameTakenAnswer { Replace, KeepBoth, Cancel };

// A secret the user typed (hidden) and whether to keep it in the desktop's
// keyring.
struct TSecretAnswer {
    QString Text;
    bool Remember = false;
};

// Every question, input box, message and file dialog of the window goes
// through this, and so does handing a file to the system's default program,
// so that tests can answer them without a modal loop and without a browser.
class TPrompts {
public:
    virtual ~TPrompts() = default;

    // A Yes/No question titled "Confirm"; true for Yes.
    virtual bool Confirm(QWidget* parent, const QString& message) = 0;
    // The question whether to save changes, titled "Confirm", with Yes, No
    // and Cancel; Esc or closing the box is Cancel.
    virtual TSaveAnswer AskSave(QWidget* parent, const QString& message) = 0;
    // The question what to do with a site file that another program changed,
    // titled "Confirm", with Reload (when canReload), Keep Yours, Save As
    // and Cancel; Esc or closing the box is Cancel.
    virtual TChangedAnswer AskChanged(QWidget* parent, const QString& message, bool canReload) = 0;
    // The question what to do when a file's name is taken, titled "Confirm",
    // with Replace, Keep Both and Cancel; Esc or closing the box is Cancel.
    virtual TNameTakenAnswer AskNameTaken(QWidget* parent, const QString& message) = 0;
    // An input box; nothing when cancelled.
    virtual std::optional<QString> InputBox(QWidget* parent, const QString& caption,
                                            const QString& prompt, const QString& text) = 0;
    // What check says of an answer: why it cannot be taken, or empty.
    using TAnswerCheck = std::function<QString(const QString&)>;
    // An input box that takes only an answer check accepts: another is
    // refused with an error box, and the input box stays with the text as
    // typed. Nothing when cancelled. Here: an error, then the box again.
    virtual std::optional<QString> CheckedInputBox(QWidget* parent, const QString& caption,
                                                   const QString& prompt, QString text,
                                                   const TAnswerCheck& check);
    // A secret (a password, a passphrase), typed hidden; with offerRemember,
    // a check box "Remember in the keyring". Nothing when cancelled.
    virtual std::optional<TSecretAnswer> Secret(QWidget* parent, const QString& caption,
                                                const QString& prompt, bool offerRemember) = 0;
    // A notice with OK.
    virtual void Message(QWidget* parent, const QString& text) = 0;
    // An error box with OK.
    virtual void Error(QWidget* parent, const QString& text) = 0;
    // A file to open (an existing one); empty when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter) = 0;
    // A file name to save to (asks before replacing a file); empty when cancelled.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& proposed,
                             const QString& filter) = 0;
    // A folder, proposed first; it may not exist yet (the caller makes it).
    // Empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& title,
                                 const QString& proposed) = 0;
    // Opens a file with the system's default program for it (a folder: the
    // file manager), through Opener. When the opener is missing or fails, a
    // message (later, when it has ended) names the file, so that the user can
    // open it by hand.
    virtual void OpenWithDefaultProgram(QWidget* parent, const QString& file);

    // The program that hands a file to the default program for it.
    QString Opener = "xdg-open";
};

// The real dialogs.
class TDialogPrompts : public TPrompts {
public:
    bool Confirm(QWidget* parent, const QString& message) override;
    TSaveAnswer AskSave(QWidget* parent, const QString& message) override;
    TChangedAnswer AskChanged(QWidget* parent, const QString& message, bool canReload) override;
    TNameTakenAnswer AskNameTaken(QWidget* parent, const QString& message) override;
    std::optional<TSecretAnswer> Secret(QWidget* parent, const QString& caption,
                                        const QString& prompt, bool offerRemember) override;
    std::optional<QString> InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                                    const QString& text) override;
    std::optional<QString> CheckedInputBox(QWidget* parent, const QString& caption,
                                           const QString& prompt, QString text,
                                           const TAnswerCheck& check) override;
    void Message(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& proposed,
                     const QString& filter) override;
    QString ChooseFolder(QWidget* parent, const QString& title, const QString& proposed) override;
};

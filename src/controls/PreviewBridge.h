#pragma once

#include <QObject>
#include <QStringList>

// The object the preview's bridge script talks to through the web channel.
// Calls from the script arrive as the signals below; replaceContent goes the
// other way.
class TPreviewBridge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void ready() { emit Ready(); }
    Q_INVOKABLE void contentShown(int serial) { emit ContentShown(serial); }
    Q_INVOKABLE void needText(int serial) { emit NeedText(serial); }
    Q_INVOKABLE void hotSpotCovered(const QString& href) { emit HotSpotCovered(href); }
    Q_INVOKABLE void titleChanged(const QString& title) { emit TitleChanged(title); }
    Q_INVOKABLE void linkClicked(const QString& href) { emit LinkClicked(href); }
    Q_INVOKABLE void objectClicked(const QString& onclick, const QStringList& values) {
        emit ObjectClicked(onclick, values);
    }
    Q_INVOKABLE void formSubmitted(const QString& action, const QStringList& values) {
        emit FormSubmitted(action, values);
    }

signals:
    // To the script: show html in place of the page.
    void replaceContent(int serial, const QString& html);
    // To the script: show the text it has with its middle replaced: the
    // first prefix and the last suffix characters stay.
    void changeContent(int serial, int prefix, int suffix, const QString& middle);
    // To the script: the text between two tags that starts at start (a
    // character offset) was before and is now after; before stands once
    // between '>' and '<' in the text.
    void changeText(int serial, int start, const QString& before, const QString& after);

    void Ready();
    void ContentShown(int serial);
    // The script could not put a changeText in place and has no text to
    // patch instead: it asks for the whole text of that number.
    void NeedText(int serial);
    void HotSpotCovered(const QString& href);
    void TitleChanged(const QString& title);
    void LinkClicked(const QString& href);
    void ObjectClicked(const QString& onclick, const QStringList& values);
    void FormSubmitted(const QString& action, const QStringList& values);
};

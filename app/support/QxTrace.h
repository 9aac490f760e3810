// The in-memory trace of a run, the error dialog every failure ends in, and
// the file trace that works before anything else exists.
#pragma once

#include <QBuffer>
#include <QString>
#include <QVariant>

class QMessageBox;

class QxTrace {
public:
    QxTrace();
    ~QxTrace();
    QxTrace(const QxTrace&) = delete;
    QxTrace& operator=(const QxTrace&) = delete;

    // One line: text, " - ", value, "\n". Texts are written as they are,
    // numbers in decimal, addresses with %p.
    void put(const QString& text, const QVariant& value);
    void put(const QString& text, const QString& value) { put(text, QVariant(value)); }
    void put(const QString& text, const char* value) { put(text, QVariant(QString::fromUtf8(value))); }
    void put(const QString& text, int value) { put(text, QVariant(value)); }
    void put(const QString& text, long value) { put(text, QVariant(qlonglong(value))); }
    void put(const QString& text, long long value) { put(text, QVariant(qlonglong(value))); }
    void put(const QString& text, unsigned value) { put(text, QVariant(qulonglong(value))); }
    void put(const QString& text, unsigned long value) { put(text, QVariant(qulonglong(value))); }
    void put(const QString& text, unsigned long long value) { put(text, QVariant(qulonglong(value))); }
    void put(const QString& text, double value) { put(text, QVariant(value)); }
    void put(const QString& text, const void* address);

    // Writes everything traced so far (replacing the file). The trace stays
    // open, so a later save writes it whole again.
    void saveToFile(const QString& path);

    // Everything traced so far.
    QByteArray contents() const;

    // Shows the modal error dialog; returns when the user closed it. Where
    // no window can be seen (the offscreen and minimal platforms, or no
    // widget application at all) nobody could close it: the main text and
    // the detail go to the standard error stream and it returns at once.
    void reportError(int code, const QString& title, const QString& detail);
    // Tests that answer the box themselves see it on the offscreen platform too.
    static void setBoxWithoutDisplay(bool shown);

    // "Error Code: N", with "title - " before it when there is a title.
    static QString errorMainText(int code, const QString& title);
    // The informative text of the error dialog.
    static QString errorInformativeText(const QString& detail);
    // The knowledge-base search address for a main text.
    static QString knowledgeBaseUrl(const QString& mainText);

private:
    void append(const QString& text, const QByteArray& value);

    QBuffer* m_buffer;
};

// The process-wide trace; main creates it first and releases it last.
extern QxTrace* gQxTrace_p;

// Traces through gQxTrace_p when there is one.
template <typename V>
inline void qxTrace(const QString& text, const V& value)
{
    if (gQxTrace_p)
        gQxTrace_p->put(text, value);
}

// File trace: each call appends one line to "qxtrace.txt" in the temp folder,
// only when the environment variable QXTRACE is set.
int QXTRACE(const char* text, const void* address);
int QXTRACE(const char* text, double value);
int QXTRACE(const char* text, const char* value);
int QXTRACE(const char* text, int value);
// Empties the file and writes a system summary.
int QXTRACE_INIT(const char* text);

// Where the file trace goes.
QString qxFileTracePath();

/*
 * Collects trace lines in a memory buffer, reports errors to the user, and separately writes lines
 * to a file in the temp folder. The two traces share nothing: the buffer belongs to a QxTrace
 * object and reaches disk only through saveToFile, while the file functions need no object and
 * write only when QXTRACE is set. reportError ties a failure together: it adds the error to the
 * buffer, then either prints it to stderr or shows a box that can save the buffer or open a search
 * page.
 */
#include "support/QxTrace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

QxTrace* gQxTrace_p = nullptr;

namespace {

const char* kKnowledgeBaseKey = "KB_SEARCH_URL";
const char* kKnowledgeBaseDefault =
    "https://support.quillexlabs.com/support/kb/index.php?View=search&s=1&q=%1&sb=Go";

// Set by tests that answer the box themselves.
bool boxWithoutDisplay = false;

// A modal box on a platform that shows nothing would wait for a click that
// never comes.
bool boxCanBeAnswered()
{
    // The cast of a missing instance is null too, so this also answers false before the
    // application object exists. It comes before the test override because a QMessageBox needs a
    // QApplication in every case.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (boxWithoutDisplay)
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

QxTrace::QxTrace() : m_buffer(new QBuffer)
{
    m_buffer->open(QIODevice::ReadWrite);
}

QxTrace::~QxTrace()
{
    delete m_buffer;
}

void QxTrace::append(const QString& text, const QByteArray& value)
{
    QByteArray line = text.toUtf8();
    line += " - ";
    line += value;
    line += '\n';
    m_buffer->seek(m_buffer->size());
    m_buffer->write(line);
}

void QxTrace::put(const QString& text, const QVariant& value)
{
    append(text, value.toByteArray());
}

void QxTrace::put(const QString& text, const void* address)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", address);
    append(text, QByteArray(buf));
}

QByteArray QxTrace::contents() const
{
    return m_buffer->data();
}

void QxTrace::saveToFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return;
    }
    file.write(m_buffer->data());
    file.close();
}

QString QxTrace::errorMainText(int code, const QString& title)
{
    const QString text = QStringLiteral("Error Code: %1").arg(code);
    return title.isEmpty() ? text : title + QStringLiteral(" - ") + text;
}

QString QxTrace::errorInformativeText(const QString& detail)
{
    return detail + QStringLiteral("<p>") +
           QCoreApplication::translate(
               "QxTrace",
               "The plug-in has encounterred an error, and it will terminate. \n<p>Please contact our "
               "techincal support with the dumped trace file, or \nSearch Quillex Knowledge Base for "
               "possible solution.");
}

QString QxTrace::knowledgeBaseUrl(const QString& mainText)
{
    // A stored setting wins over the built-in address. Only its %1 is replaced: "Error Code: 5"
    // goes in as Error%20Code%3A%205, and a template without %1 is used unchanged.
    QString tpl = QSettings().value(kKnowledgeBaseKey, QString::fromLatin1(kKnowledgeBaseDefault)).toString();
    // The text goes into the query: encode it so it cannot change the address.
    return tpl.replace(QStringLiteral("%1"), QString::fromLatin1(QUrl::toPercentEncoding(mainText)));
}

void QxTrace::setBoxWithoutDisplay(bool shown)
{
    boxWithoutDisplay = shown;
}

void QxTrace::reportError(int code, const QString& title, const QString& detail)
{
    const QString mainText = errorMainText(code, title);
    // Traced before the box opens, so that a trace dumped from it already contains this error.
    put(QStringLiteral("Error"), mainText);
    if (!boxCanBeAnswered()) {
        const QString line = detail.isEmpty() ? mainText : mainText + QStringLiteral(": ") + detail;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }

    QMessageBox box;
    const QPixmap icon(QStringLiteral(":/resources/myApp_icon.png"));
    if (icon.isNull())
        box.setIcon(QMessageBox::Critical);
    else
        box.setIconPixmap(icon);

    box.setText(mainText);
    box.setInformativeText(errorInformativeText(detail));

    QPushButton* dump = box.addButton(QCoreApplication::translate("QxTrace", "Dump Trace"), QMessageBox::ActionRole);
    QPushButton* search =
        box.addButton(QCoreApplication::translate("QxTrace", "Search Knowledge Base"), QMessageBox::ActionRole);
    // Escape or closing the window counts as Cancel, which matches neither branch below, so the
    // method just returns.
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(dump);
    box.exec();

    if (box.clickedButton() == dump) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString path = QFileDialog::getSaveFileName(
            nullptr, QCoreApplication::translate("QxTrace", "Save File"),
            desktop + QDir::separator() + QStringLiteral("qxtrace.txt"));
        saveToFile(path);
    } else if (box.clickedButton() == search) {
        const QUrl url(knowledgeBaseUrl(mainText), QUrl::StrictMode);
        // The address template can come from the settings, so other schemes, such as file, are not
        // passed to the desktop's handlers.
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    }
}

// ---- file trace -------------------------------------------------------------

QString qxFileTracePath()
{
    return QDir::tempPath() + QStringLiteral("/qxtrace.txt");
}

namespace {

// Opens the trace file without following a link planted in the shared temp
// folder; only the user may read it.
FILE* openTraceFile(bool truncate)
{
    const QByteArray path = QFile::encodeName(qxFileTracePath());
    // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and nothing is
    // traced then. O_CLOEXEC keeps the descriptor out of programs started later. The choice
    // between truncating and appending must agree with the mode given to fdopen below.
    const int fd = ::open(path.constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0600);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, truncate ? "w" : "a");
    // After a successful fdopen, fclose also closes fd; after a failed one fd still belongs to
    // this function.
    if (!f)
        ::close(fd);
    return f;
}

// Read on every call; a variable that is set but empty also switches the trace on.
bool fileTraceOn() { return std::getenv("QXTRACE") != nullptr; }

// Opens and closes the file for each line, so what was traced before a crash has already left the
// program's buffers. The arguments must match the format, as the QXTRACE overloads below pair
// them; 0 is returned even when nothing was written.
int traceLine(const char* format, ...)
{
    if (!fileTraceOn())
        return 0;
    FILE* f = openTraceFile(false);
    if (!f)
        return 0;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fclose(f);
    return 0;
}

// Gives the value of the first line that starts with key, so with several processors the first
// one's entry: "cpu MHz : 2400.000" gives "2400.000". An unreadable file or an absent key gives an
// empty array.
QByteArray cpuInfoField(const char* key)
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const int colon = line.indexOf(':');
            if (colon >= 0)
                return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

} // namespace

int QXTRACE(const char* text, const void* address) { return traceLine("%s - %p\n", text, address); }
int QXTRACE(const char* text, double value) { return traceLine("%s - %e\n", text, value); }
int QXTRACE(const char* text, const char* value) { return traceLine("%s - %s\n", text, value ? value : ""); }
int QXTRACE(const char* text, int value) { return traceLine("%s - %d\n", text, value); }

int QXTRACE_INIT(const char* text)
{
    if (!fileTraceOn())
        return 0;
    FILE* f = openTraceFile(true);
    if (!f)
        return 0;
    utsname u{};
    ::uname(&u);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Widened before multiplying, since 2,000,000 pages of 4096 bytes are 8,192,000,000 bytes,
    // more than a 32-bit long holds.
    const long long physMem = (long long)::sysconf(_SC_PHYS_PAGES) * pageSize;
    const long long userMem = (long long)::sysconf(_SC_AVPHYS_PAGES) * pageSize;
    const char* rule = "==================\n";
    std::fprintf(f, "%s new session\n", text);
    std::fprintf(f, "System Information\n");
    std::fputs(rule, f);
    std::fprintf(f, "Processor Architecture: %s\n", u.machine);
    std::fprintf(f, "Model: %s\n", cpuInfoField("model name").constData());
    std::fprintf(f, "OS Release: %s\n", u.release);
    std::fprintf(f, "Number of CPUs: %d\n", int(::sysconf(_SC_NPROCESSORS_ONLN)));
    // MHz to Hz, held to the int range below because converting a larger double is undefined: 2400
    // MHz prints 2147483647, 1800 MHz prints 1800000000. A missing field prints 0.
    const double hz = cpuInfoField("cpu MHz").toDouble() * 1e6;
    std::fprintf(f, "CPU Frequency: %d\n", hz > 2147483647.0 ? 2147483647 : int(hz));
    std::fprintf(f, "Physical Memory: %lld\n", physMem);
    std::fprintf(f, "Physical Memory: %lld\n", userMem);
    std::fputs(rule, f);
    std::fclose(f);
    return 0;
}

/*
 * Maps file names to a media type, a coarse icon class, a bundled icon path and a translated type
 * name, and asks the desktop for the icon of a suffix. The media type comes from a hash built once
 * from mimeTypeRows and keyed by lower-case suffix, and fileClassForFileName reads substrings of
 * it. iconPathForFileName and fileTypeName instead test the last extension against fixed lists, so
 * the two kinds of answer can differ for one name. Desktop icons come from an empty sample file
 * bearing the suffix and are kept in fileIconCache. The helpers that name bundled resources
 * register those resources first.
 */
#include "utils/file-types.h"

#include "api/server-repo.h"
#include "mgr/defaults.h"
#include "platform/shell-icons.h"
#include "utils/mime-type-table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

// The icons sit in a resource file of the static core library, which the
// linker drops unless something refers to it. Outside the anonymous namespace:
// the macro declares the resource's global initialiser.
static void initFileIconResources()
{
    // A function-local static runs the registration once, and its first initialisation is
    // thread-safe in C++, so later calls cost only a check.
    static const bool registered = [] {
        Q_INIT_RESOURCE(fileicons);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

const QHash<QString, QString> &mimeTypes()
{
    // Built on first use; if an extension appeared twice in mimeTypeRows, QHash::insert would keep
    // the later row's type.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> rows;
        for (const MimeTypeRow &row : mimeTypeRows)
            rows.insert(QString::fromLatin1(row.extension), QString::fromLatin1(row.mimeType));
        return rows;
    }();
    return table;
}

// The text after the last ".", or a null text when there is no dot.
QString lastExtension(const QString &fileName)
{
    // "a.tar.gz" gives "gz". "name." gives an empty but non-null text that matches no list, while
    // "README" gives a null text.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

bool isOneOf(const QString &extension, std::initializer_list<const char *> extensions)
{
    for (const char *candidate : extensions) {
        // Latin-1 comparison ignoring case, so "JPG" and "jpg" both match.
        if (extension.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const std::initializer_list<const char *> kArchives = {"zip", "rar", "7z", "jar"};
const std::initializer_list<const char *> kAudio = {"mp3", "aif", "snd", "mid", "wav"};
const std::initializer_list<const char *> kVideo = {"mp4", "avi", "mpg", "rm", "asf", "wmv", "mpv"};
const std::initializer_list<const char *> kImages = {"jpg", "bmp", "gif", "png", "dxf", "cdr", "jpeg"};

// The icon file's name for an extension; a null extension (no dot) gets the plain page.
const char *iconNameForExtension(const QString &extension)
{
    // A null extension and an unmatched one both end at the plain "file" page; an empty extension
    // from a trailing dot is not null and goes through the lists.
    if (extension.isNull())
        return "file";
    if (isOneOf(extension, {"text"}))
        return "file_text";
    if (isOneOf(extension, kArchives))
        return "file_zip";
    if (isOneOf(extension, kAudio))
        return "file_audio";
    if (isOneOf(extension, {"pdf"}))
        return "file_pdf";
    if (isOneOf(extension, {"doc", "docx"}))
        return "file_ms_word";
    if (isOneOf(extension, {"ppt", "pptx"}))
        return "file_ms_ppt";
    if (isOneOf(extension, {"xls", "xlsx"}))
        return "file_ms_excel";
    if (isOneOf(extension, {"html", "htm"}))
        return "file_html";
    if (isOneOf(extension, kVideo))
        return "file_video";
    if (isOneOf(extension, kImages))
        return "file_image";
    return "file";
}

// The sample file must stay inside the icon folder: a suffix holding a
// separator would name a path elsewhere.
bool usableAsFileName(const QString &suffix)
{
    // Only "/" and NUL are refused; every other character, dots included, is left to the file
    // system.
    return !suffix.contains(QLatin1Char('/')) && !suffix.contains(QChar(0));
}

QIcon shellIconForSuffix(const QString &suffix, const QString &tempFolder)
{
    // mkpath also succeeds when the folder already exists, so one sample folder serves every
    // suffix.
    const QString folder = tempFolder + QStringLiteral("/TmepIconFIle");
    // When the suffix cannot name a file or the folder cannot be made, the bundled icon for "temp"
    // plus suffix is returned, so the caller still gets an icon.
    if (!usableAsFileName(suffix) || !QDir().mkpath(folder))
        return QIcon(iconPathForFileName(QStringLiteral("temp") + suffix));
    const QString sample = folder + QStringLiteral("/temp") + suffix;
    // An existing sample is reused instead of being rewritten.
    if (!QFileInfo::exists(sample)) {
        // Only a new file: a link left in its place, in a temporary folder
        // others can write to, is not followed to create what it names.
        QFile file(sample);
        // If opening fails, shellFileIcon is still called with the sample's path.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
    }
    return platform::shellFileIcon(sample);
}

} // namespace

QString mimeTypeForFileName(const QString &fileName)
{
    // QFileInfo::suffix is the part after the last dot of the file name alone, so "Report.PDF"
    // looks up "pdf".
    return mimeTypes().value(QFileInfo(fileName).suffix().toLower());
}

QString fileClassForFileName(const QString &fileName)
{
    const QString type = mimeTypeForFileName(fileName);
    const auto has = [&type](const char *part) { return type.contains(QLatin1String(part)); };
    // The tests below run in order, so a type containing both "pdf" and "text" is classed as pdf.
    if (type.isEmpty())
        return QString();
    if (has("pdf"))
        return QStringLiteral("pdf");
    if (has("image"))
        return QStringLiteral("image");
    if (has("text"))
        return QStringLiteral("text");
    if (has("audio"))
        return QStringLiteral("audio");
    if (has("video"))
        return QStringLiteral("video");
    if (has("msword") || has("ms-word"))
        return QStringLiteral("ms_word");
    if (has("mspowerpoint") || has("ms-powerpoint"))
        return QStringLiteral("ms_ppt");
    if (has("msexcel") || has("ms-excel"))
        return QStringLiteral("ms_excel");
    // A type such as "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
    // passes the tests above and is classed here as "ms_word".
    if (has("openxmlformats-officedocument")) {
        if (has("wordprocessingml"))
            return QStringLiteral("ms_word");
        if (has("spreadsheetml"))
            return QStringLiteral("ms_excel");
        if (has("presentationml"))
            return QStringLiteral("ms_ppt");
    }
    return QString();
}

QString fileClassIconPath(const QString &fileName)
{
    initFileIconResources();
    const QString fileClass = fileClassForFileName(fileName);
    // A name with no known media type, such as "notes.xyz", gives ":/images/files/file_unknown".
    return QStringLiteral(":/images/files/file_%1").arg(fileClass.isEmpty() ? QStringLiteral("unknown") : fileClass);
}

QString iconPathForFileName(const QString &fileName)
{
    initFileIconResources();
    // "Song.MP3" becomes "file_audio" and so ":images/files/file_audio.png".
    return QStringLiteral(":images/files/%1.png").arg(QLatin1String(iconNameForExtension(lastExtension(fileName))));
}

QString fileTypeName(const QString &fileName)
{
    const QString extension = lastExtension(fileName);
    if (extension.isNull())
        return QObject::tr("Unknown File");
    if (isOneOf(extension, {"txt"}))
        return QObject::tr("Text File");
    // Every archive extension, zip and jar included, is named "Rar File".
    if (isOneOf(extension, kArchives))
        return QObject::tr("Rar File");
    if (isOneOf(extension, kAudio))
        return QObject::tr("Audio File");
    if (isOneOf(extension, {"pdf"}))
        return QObject::tr("PDF File");
    if (isOneOf(extension, {"doc", "ppt", "xls", "docx", "pptx", "xlsx"}))
        return QObject::tr("Microsoft Office");
    if (isOneOf(extension, kVideo))
        return QObject::tr("Video File");
    if (isOneOf(extension, kImages))
        return QObject::tr("Image File");
    if (isOneOf(extension, {"exe"}))
        return QObject::tr("Executable File");
    return QObject::tr("Unknown File");
}

QIcon iconForSuffix(const QString &suffix, const QString &tempFolder)
{
    // A linear search with an exact, case-sensitive match, so ".PDF" and ".pdf" are fetched and
    // stored separately.
    for (const auto &cached : qAsConst(fileIconCache)) {
        if (cached.first == suffix)
            return cached.second;
    }
    const QIcon icon = shellIconForSuffix(suffix, tempFolder);
    // A fallback icon is stored like a desktop icon, so later calls return it without trying the
    // desktop again.
    fileIconCache.append(qMakePair(suffix, icon));
    return icon;
}

QIcon iconForFileName(const QString &fileName, const QString &tempFolder)
{
    initFileIconResources();
    // An empty name gets a fixed resource icon without touching the cache or the disk.
    if (fileName.isEmpty())
        return QIcon(QStringLiteral(":/icon/file"));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Here the suffix keeps its dot, so "a.txt" looks up ".txt"; a name without a dot looks up the
    // literal "file", whose sample is named "tempfile".
    return iconForSuffix(dot < 0 ? QStringLiteral("file") : fileName.mid(dot), tempFolder);
}

QIcon folderIcon()
{
    return platform::shellFolderIcon();
}

QString libraryIconPath(const ServerRepo &repo)
{
    initFileIconResources();
    // A record without an id gets no path at all rather than the plain library icon.
    if (repo.id.isEmpty())
        return QString();
    return repo.encrypted ? QStringLiteral(":images/repo_lock.png") : QStringLiteral(":images/repo.png");
}

/*
 * Catches decoder messages at two points, Qt's message handler and libtiff's callbacks, and
 * re-issues them through lcDecoders when its debug level is on. InstallDecoderMessageFilter sets
 * the logging rules, puts Handler in front of the handler kept in gPrevious, then points libtiff
 * at TiffMessage. Messages that are not decoder chatter pass through Handler to gPrevious.
 */
#include "platform/DecoderMessages.h"

#include <dlfcn.h>

#include <QLoggingCategory>
#include <QString>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcDecoders, "ov.decoders", QtWarningMsg)

QtMessageHandler gPrevious = nullptr;

bool IsDecoderChatter(const QMessageLogContext& context, const QString& text) {
    const char* category = context.category != nullptr ? context.category : "";
    // Prefix match, so a subcategory such as "qt.gui.imageio.jpeg" counts too; the lengths 14 and
    // 15 must follow the literals.
    if (std::strncmp(category, "qt.gui.imageio", 14) == 0 ||
        std::strncmp(category, "qt.imageformats", 15) == 0)
        return true;
    return text.startsWith(QLatin1String("QBuffer::seek: Invalid pos"));
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Messages of "ov.decoders" itself skip the chatter test, so a re-issued one cannot be
    // swallowed or issued again here.
    if (std::strcmp(context.category != nullptr ? context.category : "", "ov.decoders") != 0 &&
        IsDecoderChatter(context, text)) {
        if (lcDecoders().isDebugEnabled()) qCDebug(lcDecoders, "%s", qUtf8Printable(text));
        return;
    }
    // Still null if a message arrives before the install call has returned; stderr then takes it.
    if (gPrevious != nullptr) {
        gPrevious(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    }
}

// libtiff prints to stderr unless given handlers; its library is the one
// Qt's TIFF plug-in loads, so the handlers set here are the ones it uses.
using TiffHandler = void (*)(const char*, const char*, va_list);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void TiffMessage(const char* module, const char* format, va_list args) {
    if (!lcDecoders().isDebugEnabled()) return;
    char text[1024];
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    qCDebug(lcDecoders, "libtiff %s: %s", module != nullptr ? module : "", text);
}

void QuietLibtiff() {
    void* library = dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen("libtiff.so.5", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;  // no TIFF support: nothing to quiet
    // Kept loaded for the whole run, so the handlers stay valid.
    for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
        if (auto set = reinterpret_cast<TiffSetHandler>(dlsym(library, name))) set(TiffMessage);
    }
}

}  // namespace

void InstallDecoderMessageFilter() {
    // The static's initialiser runs once, even when several threads make the first call together.
    static const bool installed = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false\nqt.imageformats*=false"));
        gPrevious = qInstallMessageHandler(Handler);
        QuietLibtiff();
        return true;
    }();
    (void)installed;
}

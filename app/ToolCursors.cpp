/*
 * Turns a cursor ID into a QCursor in three stages: the platform shapes, then a cache of cursors
 * built earlier, then the generated image table. A hit in the table loads its PNG from the Qt
 * resources, which have to be registered before that. QPixmap and the unlocked cache tie the
 * function to the GUI thread.
 */
#include "app/ToolCursors.h"

#include <QCursor>
#include <QHash>
#include <QPixmap>

#include "ToolImages.h"
#include "tools/Tool.h"

// The resource collection lives in this static library: it is registered
// once, when the first cursor is asked for.
static void InitToolImages() {
    Q_INIT_RESOURCE(toolimages);
}

bool ToolCursorFor(uint16_t id, QCursor& out) {
    switch (id) {
        case kCursorArrow:
            out = QCursor(Qt::ArrowCursor);
            return true;
        case kCursorIBeam:
            out = QCursor(Qt::IBeamCursor);
            return true;
        case kCursorWait:
            out = QCursor(Qt::WaitCursor);
            return true;
        case kCursorCross:
            out = QCursor(Qt::CrossCursor);
            return true;
        default:
            break;
    }
    static QHash<uint16_t, QCursor> cache;
    if (auto it = cache.constFind(id); it != cache.constEnd()) {
        out = *it;
        return true;
    }
    static const bool initialised = [] {
        InitToolImages();
        return true;
    }();
    (void)initialised;
    for (const ToolImageInfo& info : kToolImages) {
        if (info.id != id) continue;
        const QPixmap pixmap(QString::fromLatin1(info.resource));
        // A failed load returns before out and the cache are touched, so a later call tries again.
        if (pixmap.isNull()) return false;
        out = QCursor(pixmap, info.hotX, info.hotY);
        cache.insert(id, out);
        return true;
    }
    return false;
}

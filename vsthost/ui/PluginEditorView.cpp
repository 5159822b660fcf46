/*
 * Hosts a plug-in's own editor in a native child window. open() hands that window's id to the
 * plug-in, routes the plug-in's resize requests to resizeRequested and returns the size the
 * plug-in reports. The destructor unhooks that callback and sends effEditClose only if open() ran.
 */
#include "vsthost/ui/PluginEditorView.h"

#include <QGuiApplication>

#include "vsthost/PluginInstance.h"
#include "vsthost/ui/XErrors.h"

namespace mirelva::vsthost::ui {

bool PluginEditorView::embeddingAvailable() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

PluginEditorView::PluginEditorView(PluginInstance& instance, QWidget* parent)
    : QWidget(parent), m_instance(instance) {
    // The plug-in draws into this window itself.
    setAttribute(Qt::WA_NativeWindow);
    // Only this widget becomes native; its ancestors are not turned into native windows for it.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

PluginEditorView::~PluginEditorView() {
    // Cleared first, so the instance keeps no callback into a view that is being destroyed.
    m_instance.resizeEditor = nullptr;
    if (m_opened)
        m_instance.dispatch(effEditClose);
    m_instance.editorOpen = 0;
}

QSize PluginEditorView::open() {
    installNonFatalXErrorHandler();
    // winId() creates the native window if it does not exist yet, so the plug-in is given a real
    // window to draw into.
    const WId window = winId();
    m_instance.resizeEditor = [this](int width, int height) {
        if (width <= 0 || height <= 0)
            return false;
        emit resizeRequested(QSize(width, height));
        return true;
    };
    m_instance.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
    m_opened = true;
    ERect* rect = nullptr;
    m_instance.dispatch(effEditGetRect, 0, 0, &rect);
    if (!rect)
        return {};
    // Example: left 0, right 400, top 0, bottom 300 gives 400×300.
    return QSize(rect->right - rect->left, rect->bottom - rect->top);
}

}  // namespace mirelva::vsthost::ui

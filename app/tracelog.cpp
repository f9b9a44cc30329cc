/*
 * Prints trace lines at debug level in the Qt category chosen by CategoryOf. The categories start
 * at warning level, so a logging rule must be in force before InstallTraceLog runs, or no hook is
 * set.
 */
#include "app/tracelog.h"

#include "protocol/trace.h"

Q_LOGGING_CATEGORY(lcProtocol, "qm3.protocol", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUsb, "qm3.usb", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSerial, "qm3.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNetwork, "qm3.network", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "qm3.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "qm3.link", QtWarningMsg)

namespace {
const QLoggingCategory& CategoryOf(TraceArea area) {
    switch (area) {
    case TraceArea::Usb: return lcUsb();
    case TraceArea::Serial: return lcSerial();
    case TraceArea::Network: return lcNetwork();
    case TraceArea::Update: return lcUpdate();
    default: return lcProtocol();
    }
}

class CQtTraceHook : public CTraceHook {
public:
    void Trace(TraceArea area, std::string_view line) override {
        const QLoggingCategory& category = CategoryOf(area);
        // One hook serves all areas, so a line may arrive for an area whose category is off.
        if (!category.isDebugEnabled())
            return;
        while (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        qCDebug(category).noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
};
}  // namespace

void InstallTraceLog() {
    // Static because the hook is handed over by address and used after this function returns.
    static CQtTraceHook hook;
    for (TraceArea area : {TraceArea::Protocol, TraceArea::Usb, TraceArea::Serial, TraceArea::Network,
                           TraceArea::Update}) {
        // One enabled category is enough. lcLink is not asked, as it carries no trace area.
        if (CategoryOf(area).isDebugEnabled()) {
            SetTraceHook(&hook);
            return;
        }
    }
}

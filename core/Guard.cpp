#include "core/Guard.h"

#include "core/ErrorReport.h"

#include <exception>

void Guard::reportCurrentFailure()
{
    QString description;
    try {
        throw;
    } catch (const std::exception &failure) {
        description = QString::fromUtf8(failure.what());
    } catch (...) {
        // Not one of ours: there is no text to show, so the first line stays empty.
    }
    ErrorReport::show(mPrompter, description, mWindow, mProcedure, mStep);
}

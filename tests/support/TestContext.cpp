#include "tests/support/TestContext.h"

ProgramContext testContext(Prompter *prompter, int *endRequests)
{
    ProgramContext context;
    context.programFolder = QStringLiteral(CORVENNA_BUILD_DIR);
    context.prompter = prompter;
    context.office = OfficeInstallation::fromEnvironment(QStringLiteral(CORVENNA_BUILD_DIR));
    context.random = [] { return 0.5; };
    context.endProgram = [endRequests] {
        if (endRequests)
            ++*endRequests;
    };
    return context;
}

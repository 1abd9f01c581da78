#pragma once

#include "labels/DocumentSnapshot.h"

class FillInHost;
struct ProgramContext;

// "Start Creating Template": the word processor fills the built-in label template with the
// address in the six fields, saves it as a new document in the temporary folder, the snapshot
// turns it into a picture, and the preview window takes the main window's place.
// Every step is guarded; a failure shows its report and the run goes on with the next step.
class FillInRun
{
public:
    FillInRun(ProgramContext &context, FillInHost &host);

    // The run, as the main window's button handler. A press during a run does nothing.
    void PushButton6_Click();
    bool busy() const { return mBusy; }

    DocumentSnapshot &snapshot() { return mSnapshot; }

private:
    ProgramContext &mContext;
    FillInHost &mHost;
    DocumentSnapshot mSnapshot;
    bool mBusy = false;
};

// Asynchronous name lookup of TPing (placeholder until the lookup lands).
#include "engine/Ping.h"

void TPing::createLookupWindow() { }
void TPing::releaseLookupWindow() { }
void TPing::StartNameLookup(const std::string&) { }
void TPing::CancelNameLookup() { }
void TPing::WndProc(TMessage&) { }
void TPing::HandleLookupDone(TMessage&) { }

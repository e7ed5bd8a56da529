#pragma once

// Registers the library's pictures once.
void initGlobalMarkerListResources();

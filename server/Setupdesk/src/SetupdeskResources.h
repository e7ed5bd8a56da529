#pragma once

// Registers the program's compiled-in resources (they live in a static library).
void initSetupdeskResources();

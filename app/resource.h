// Resource identifiers shared by mess2rc.rc and the code.
#pragma once

#define IDI_MESS2RC 1
#define IDI_TICK 2
#define IDI_BROWSE 3

#pragma once

// Where the implant lies, as stored in vireonix_implants (implantLocation, implantOrientation).
enum ImplantLocation : int { IMPLANT_LOCATION_UNKNOWN = 0, IMPLANT_LOCATION_LEFT = 1, IMPLANT_LOCATION_RIGHT = 2 };

// The pictured implant position 0 to 5; 0 also stands for a position that is not known.
enum ImplantOrientation : int {
    IMPLANT_ORIENTATION_0 = 0,
    IMPLANT_ORIENTATION_1 = 1,
    IMPLANT_ORIENTATION_2 = 2,
    IMPLANT_ORIENTATION_3 = 3,
    IMPLANT_ORIENTATION_4 = 4,
    IMPLANT_ORIENTATION_5 = 5
};

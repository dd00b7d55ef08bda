// Identifiers of the dialog templates and their controls, shared by the
// resource script and the code that shows and fills the dialogs.
#pragma once

#define DIALOG_STATUS 101
#define DIALOG_INSTALLATION_INCORRECT 102
#define DIALOG_WRONG_VERSION 104
#define DIALOG_PROGRESS 106
#define DIALOG_MISSING_FILE 107
#define DIALOG_CONFIRM_CANCEL 111
#define DIALOG_CORRUPT_CONTROL_FILE 114
#define DIALOG_FINISHED 115
#define DIALOG_WRONG_LANGUAGE 116
#define DIALOG_COPY_FAILED 117
#define DIALOG_REGISTRY_WRITE_FAILED 118
#define DIALOG_DAMAGED_PATCH 119

// The status window's step labels.
#define CONTROL_STEP_CHECK 1000
#define CONTROL_STEP_APPLY 1001
#define CONTROL_STEP_FINISH 1003

// Placeholders filled when a dialog opens.
#define CONTROL_PATCH_VERSION 1005
#define CONTROL_INSTALLED_VERSION 1006
#define CONTROL_PROGRESS_BAR 1007
#define CONTROL_SOURCE_PATH 1008
#define CONTROL_DESTINATION_PATH 1009
// Dialog 107 shows the missing file's path under the number that the progress
// window uses for its destination.
#define CONTROL_MISSING_FILE_PATH 1009
#define CONTROL_PATCH_LANGUAGE 1010
#define CONTROL_INSTALLED_LANGUAGE 1011
#define CONTROL_DAMAGED_FILE_PATH 1012

// Controls that the code never addresses.
#define CONTROL_UNUSED -1

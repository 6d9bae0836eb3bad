// The control ids of the self-extractor's two dialogs: one table for the generator that
// builds the dialog templates and for the code that talks to the controls. Dependency-free.
#pragma once

// The dialog manager's own command ids, which the default push buttons carry (the same values
// as the platform's).
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

// ---- The main dialog ----
#define IDC_INTRO 101         // introduction line, set at run time
#define IDC_OVERWRITE 102     // "&Overwrite Files Without Prompting" check box
#define IDC_COMMAND 103       // the run-after command, shown under its check box
#define IDC_HELP 104          // "&Help" button
#define IDC_FOLDER_LABEL 105  // "Unzip To &Folder: " label
#define IDC_FOLDER 106        // the folder field
#define IDC_STATUS 109        // status line, sharing its place with the meter
#define IDC_RUN_AFTER 111     // "When Done Unzipping &Run: " check box
#define IDC_ABOUT 112         // "&About" button
#define IDC_RUN_UTILITY 113   // "Run &Parvel" button
#define IDC_METER 201         // progress meter

// ---- The password dialog ----
#define IDC_PW_TEXT 401  // the prompt
#define IDC_PW_EDIT 402  // the password field

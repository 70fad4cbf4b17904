// State of the protocol-information library.
#include <shell/commands/handleparsing/HandleParsingLib.h>

HandleParsingGuidInfo *HandleParsingGuidNameList;
UINTN                  HandleParsingGuidNameCount;
EFI_HII_HANDLE         mHandleParsingHiiHandle;

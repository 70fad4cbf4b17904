// The footer's key help and hot-key help, and the help column with its pages.
#include "FormDisplay.h"

VOID ShowKeyHelp (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement, BOOLEAN Editing) {}
VOID ShowHotKeyHelp (DISPLAY_FORM_DATA *Form, BOOLEAN Show) {}
UINTN SplitHelpText (const CHAR16 *Text, CHAR16 **Block, UINTN *LineWidth) { *Block = nullptr; *LineWidth = 0; return 0; }
VOID UpdateHelpColumn (HELP_COLUMN *Help, DISPLAY_MENU_OPTION *Highlight, BOOLEAN Rebuild) {}
BOOLEAN HelpColumnPageKey (HELP_COLUMN *Help, CHAR16 Key) { return FALSE; }
VOID FreeHelpColumn (HELP_COLUMN *Help) {}

// The program's command-line matcher: `match SCENE TEMPLATE... [--min-score S]
// [--mask FILE] [--json] [--annotate OUT.png]`, or over many scenes with
// `--scene` (repeated, or a folder) and `--jsonl`. It loads the files as the
// window does and matches through the same step as the window's selection
// handler, without a window.
#ifndef UMATCHCOMMAND_H
#define UMATCHCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// What the command returns to the shell.
enum TMatchExit : int {
  meFound = 0,      // at least one match
  meNone = 1,       // the search ran and found nothing
  meBadInput = 2,   // bad arguments, an unreadable file or a refused image,
                    // or, over many scenes, any scene that could not be searched
};

// Runs the command on the arguments after "match"; the matches go to `out`,
// what went wrong to `err`, and with `progressBar` a run over many scenes
// draws its progress there too (for a terminal).
int RunMatchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool progressBar = false);

// The command's usage lines.
void PrintMatchUsage(const std::string& program, std::ostream& out);

// The files of a folder that the format registry recognises, by content or
// by extension, and that a reader of this build can read, in the folder's
// order; none for a folder without images.
std::vector<std::string> ImageFilesInFolder(const std::string& folder);

// A text as a JSON string, quotes included. Bytes that are not UTF-8 become
// \udc80 to \udcff (U+DC00 plus the byte), so the document stays valid and
// the bytes can be restored: Python's os.fsencode of the string does it.
std::string JsonString(const std::string& text);

#endif

// kind-words: the words vu2vu-cli's --kind takes, one line, from the kind
// table, for the bash completion the build writes.
#include "document/FileKinds.h"

#include <iostream>

int main()
{
    const char* space = "";
    for (const std::string& word : vu2::FileKindWords()) {
        std::cout << space << word;
        space = " ";
    }
    std::cout << '\n';
    return 0;
}

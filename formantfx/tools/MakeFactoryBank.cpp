// Writes Quellin's factory bank file: quellin-factory-bank <path of FormantDef>.
#include <cstdio>

#include "formantfx/FactoryBank.h"
#include "formantfx/FormantBankFile.h"
#include "formantfx/FormantShifter.h"

int main(int argc, char** argv) {
    using namespace mirelva::formantfx;
    // Exactly one argument, the output path, is accepted; any other count exits with status 2,
    // which is kept apart from the write failure's 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quellin-factory-bank <FormantDef path>\n");
        return 2;
    }
    // Writes the factory programs under the effect's unique id, and reports the path when
    // writeBankFile returns false.
    if (!writeBankFile(argv[1], factoryPrograms(), FormantShifter::kUniqueId)) {
        std::fprintf(stderr, "quellin-factory-bank: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

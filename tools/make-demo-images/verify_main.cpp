// verify-demo-images <folder>: checks test.jpeg and the templates of instances.txt in
// folder; exits with 1 when any template's matches differ from its intended instances.
#include <iostream>

#include "match_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr
        << "usage: verify-demo-images <folder with test.jpeg, the templates and instances.txt>\n";
    return 2;
  }
  return demo_images::VerifyDemoImages(argv[1], std::cout) ? 0 : 1;
}

#include <cstdio>
int main() {
    std::puts("tessary 0.0.1");
    return 0;
}

/* Another program on the board, to see a load replace it: it says "old" once started and
   answers every byte with '?'. Plain avr-libc, 115200 8N1 at 16 MHz. */
#include <avr/io.h>

static void put(char c) {
    while (!(UCSR0A & _BV(UDRE0))) {
    }
    UDR0 = c;
}

int main(void) {
    UCSR0A = _BV(U2X0);
    UBRR0 = 16;
    UCSR0B = _BV(RXEN0) | _BV(TXEN0);
    put('o');
    put('l');
    put('d');
    for (;;) {
        if (UCSR0A & _BV(RXC0)) {
            (void)UDR0;
            put('?');
        }
    }
}

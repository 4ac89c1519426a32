/* placeholder */
void talmo_webext_placeholder(void) {}

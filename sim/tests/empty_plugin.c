/* SPDX-License-Identifier: MIT */
/* A shared library that is not the plug-in: it lacks every name. */
int sc2335_sim_not_a_plugin(void) { return 0; }

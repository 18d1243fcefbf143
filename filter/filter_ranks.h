// The process's ranks and sizes in the world and in the filter's
// communicators (ranks 0 and sizes 1 in one process).
#ifndef DRAVO_FILTER_RANKS_H
#define DRAVO_FILTER_RANKS_H

extern int numpe, mype;
extern int numpe_f, mype_f;
extern int numpe_s, mype_s;
extern int numpe_v, mype_v;
extern int mpidiv_s, mpidiv_v;
extern int m_mpi_comm;  ///< communicator of the model broadcasts (filter_comm.h)
extern int myrank;      ///< rank in the log file names

#endif

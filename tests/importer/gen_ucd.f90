! Writes the binary AVS UCD fixtures of AVSUcd_test.cpp into the directory
! given as the first argument, with gfortran's own unformatted I/O:
! sequential access frames every record with 4-byte length markers, stream
! access writes the same bytes without them.
!   gfortran -o gen_ucd gen_ucd.f90 && ./gen_ucd OUTDIR
!
! Every mesh has 12 nodes (node i at (i, 2i, 3i) / 4), two elements and
! three node components "density" (veclen 1), "velocity" (3) and a
! 16-character name (1); value p (1 to 5) of node i is 100 i + p + shift.
program gen_ucd
    implicit none
    character(len=512) :: dir
    call get_command_argument(1, dir)
    call write_ucd(trim(dir)//'/hex_markers.ucd', .false., 7_1, .false., 0.0)
    call write_ucd(trim(dir)//'/hex_stream.ucd', .true., 7_1, .false., 0.0)
    call write_ucd(trim(dir)//'/hex_step2.ucd', .false., 7_1, .false., 1000.0)
    call write_ucd(trim(dir)//'/tet2_stream.ucd', .true., 11_1, .false., 0.0)
    call write_ucd(trim(dir)//'/quad_stream.ucd', .true., 3_1, .false., 0.0)
    call write_ucd(trim(dir)//'/mixed_markers.ucd', .false., 7_1, .true., 0.0)
contains
    integer function nodes_per_element(code)
        integer(1), intent(in) :: code
        select case (code)
        case (4, 3)
            nodes_per_element = 4
        case (7)
            nodes_per_element = 8
        case (11)
            nodes_per_element = 10
        case default
            nodes_per_element = 20
        end select
    end function

    subroutine write_ucd(path, stream, code, mixed, shift)
        character(len=*), intent(in) :: path
        logical, intent(in) :: stream, mixed
        integer(1), intent(in) :: code
        real, intent(in) :: shift
        integer, parameter :: nn = 12, ne = 2, nc = 3
        integer :: u, i, j, p
        integer :: ids(ne), materials(ne)
        integer(1) :: types(ne)
        integer, allocatable :: conn(:)
        character(len=16) :: names(nc), units(nc)
        integer :: veclens(nc)
        real :: values(5)

        if (stream) then
            open(newunit=u, file=path, form='unformatted', access='stream', status='replace')
        else
            open(newunit=u, file=path, form='unformatted', access='sequential', status='replace')
        end if
        write(u) 'AVS UCD'
        write(u) 1.0
        write(u) 'fixture written by gfortran'//repeat(' ', 43)
        write(u) 1
        write(u) 0.5
        write(u) nn
        write(u) 1
        do i = 1, nn
            write(u) i, real(i) / 4.0, real(2 * i) / 4.0, real(3 * i) / 4.0
        end do
        write(u) ne
        ids = [(10 + i, i = 1, ne)]
        materials = [(1, i = 1, ne)]
        types = code
        if (mixed) types(2) = 4_1
        write(u) ids
        write(u) materials
        write(u) types
        p = nodes_per_element(code)
        allocate(conn(p * ne))
        ! Element e, entry j: node number mod(e p + j + 3 e, 12) + 1, so node 1 and
        ! node 12 both occur.
        do i = 0, ne - 1
            do j = 0, p - 1
                conn(i * p + j + 1) = mod(i * p + j + 3 * i, nn) + 1
            end do
        end do
        write(u) conn
        write(u) nc
        write(u) 1
        names = [character(len=16) :: 'density', 'velocity', 'abcdefghijklmnop']
        units = [character(len=16) :: 'kg/m3', 'm/s', 'K']
        veclens = [1, 3, 1]
        do i = 1, nc
            write(u) names(i), units(i), veclens(i), 0, 0.0
        end do
        do i = 1, nn
            values = [(real(100 * i + j) + shift, j = 1, 5)]
            write(u) values
        end do
        close(u)
    end subroutine
end program gen_ucd
